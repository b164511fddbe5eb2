// AVX2 versions of the block kernels: the kernels of each input form first; for a pair they
// do not take, runs of ASCII without line ends are copied (or packed from UTF-16) 32 bytes at
// a time and every other stretch goes through the scalar reference.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "platform/TranscodeAvx2.h"

namespace platform::kernels {
namespace {

// True when the 32 bytes hold only ASCII other than CR and LF.
CS_AVX2 inline bool PlainBytes(__m256i v) {
  const __m256i lineEnds = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                           _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
  return _mm256_movemask_epi8(_mm256_or_si256(v, lineEnds)) == 0;
}

// True when the 16 UTF-16 units (either byte order) are ASCII other than CR and LF.
CS_AVX2 inline bool PlainUnits(__m256i v, bool little) {
  // A unit is plain when its high byte is 0 and its low byte is ASCII other than CR/LF.
  const __m256i lowMask = little ? _mm256_set1_epi16(0x00FF) : _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i low = _mm256_and_si256(v, lowMask);
  const __m256i high = _mm256_andnot_si256(lowMask, v);
  const __m256i units = little ? low : _mm256_srli_epi16(low, 8);
  const __m256i bad = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi16(units, _mm256_set1_epi16('\r')), _mm256_cmpeq_epi16(units, _mm256_set1_epi16('\n'))),
      _mm256_cmpgt_epi16(units, _mm256_set1_epi16(0x7F)));
  return _mm256_testz_si256(bad, bad) != 0 && _mm256_testz_si256(high, high) != 0;
}

template <Enc From, Enc To>
CS_AVX2 BlockResult Run(const SbcsTable* fromTable, std::string_view in, bool last, const SbcsTable* toTable,
                        LineEnds& lines, uint8_t* out) {
  constexpr bool utf16 = From == Enc::Utf16LE || From == Enc::Utf16BE;
  const auto* src = reinterpret_cast<const uint8_t*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  uint8_t* d = out;
  while (i + 32 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if constexpr (utf16) {
      if (PlainUnits(v, From == Enc::Utf16LE)) {
        const __m256i units = From == Enc::Utf16LE ? v : _mm256_srli_epi16(v, 8);
        const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packed);
        d += 16;
        i += 32;
        lines.afterCR = false;
        lines.openLine = true;
        continue;
      }
    } else {
      if (PlainBytes(v)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
        d += 32;
        i += 32;
        lines.afterCR = false;
        lines.openLine = true;
        continue;
      }
    }
    // Text that is not plain here is seldom plain a few bytes on: a longer stretch keeps the
    // checks from costing more than they save.
    const CoreResult r = Core<From, To>(src, i, std::min(n, i + 256), n, last, fromTable, toTable, lines, d);
    d += r.written;
    i = r.pos;
    if (r.status != Status::Ok) return {i, static_cast<size_t>(d - out), r.status != Status::Invalid};
  }
  const CoreResult tail = Core<From, To>(src, i, n, n, last, fromTable, toTable, lines, d);
  return {tail.pos, static_cast<size_t>(d - out) + tail.written, tail.status != Status::Invalid};
}

}  // namespace

bool Avx2Transcode(Enc from, const SbcsTable* fromTable, std::string_view in, bool last, Enc to,
                   const SbcsTable* toTable, LineEnds& lines, char* out, BlockResult& result) {
  if (from == Enc::Sbcs ? Avx2FromSbcs(from, fromTable, in, last, to, toTable, lines, out, result)
      : from == Enc::Utf8 ? Avx2FromUtf8(from, fromTable, in, last, to, toTable, lines, out, result)
                          : Avx2FromUtf16(from, fromTable, in, last, to, toTable, lines, out, result))
    return true;
  auto* d = reinterpret_cast<uint8_t*>(out);
  // Plain ASCII is copied as it is only when both sides write ASCII as itself.
  if (from == Enc::Sbcs && to == Enc::Utf8 && fromTable->asciiIdentity) {
    result = Run<Enc::Sbcs, Enc::Utf8>(fromTable, in, last, nullptr, lines, d);
  } else if (from == Enc::Utf16LE && to == Enc::Utf8) {
    result = Run<Enc::Utf16LE, Enc::Utf8>(nullptr, in, last, nullptr, lines, d);
  } else if (from == Enc::Utf16BE && to == Enc::Utf8) {
    result = Run<Enc::Utf16BE, Enc::Utf8>(nullptr, in, last, nullptr, lines, d);
  } else if (from == Enc::Utf8 && to == Enc::Sbcs && toTable->asciiIdentity) {
    result = Run<Enc::Utf8, Enc::Sbcs>(nullptr, in, last, toTable, lines, d);
  } else if (from == Enc::Utf8 && to == Enc::Utf8) {
    result = Run<Enc::Utf8, Enc::Utf8>(nullptr, in, last, nullptr, lines, d);
  } else {
    return false;
  }
  return true;
}

}  // namespace platform::kernels

#else

#include "platform/TranscodeScalar.h"

namespace platform::kernels {

// Other processors have the scalar kernels only.
bool Avx2Transcode(Enc, const SbcsTable*, std::string_view, bool, Enc, const SbcsTable*, LineEnds&, char*, BlockResult&) {
  return false;
}

}  // namespace platform::kernels

#endif
