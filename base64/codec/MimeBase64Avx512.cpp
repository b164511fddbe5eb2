// MIME Base64 loops for AVX-512 VBMI: vpermb/vpmultishiftqb encoding of each line as 48 + 9
// bytes, and decoding by a two-table byte lookup, a multiply-add pack and vpcompressb.
#include "base64/codec/Base64Tables.h"
#include "base64/codec/MimeBase64Kernels.h"
#include "util/SimdLevel.h"

#if defined(__x86_64__) || defined(__i386__)

// GCC 12 takes the deliberately undefined pass-through operand of the unmasked intrinsics
// for an uninitialised variable when optimising (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <array>
#include <bit>

#define CS_AVX512 CS_SIMD_TARGET(AVX512)

namespace base64::kernels {
namespace {

// Output byte 3i + j of a pack comes from byte 2 - j of the i-th 32-bit group value.
constexpr std::array<unsigned char, 64> PackOrder = [] {
  std::array<unsigned char, 64> order{};
  for (int j = 0; j < 48; ++j) order[j] = static_cast<unsigned char>(j / 3 * 4 + 2 - j % 3);
  return order;
}();

// 16 groups of 3 bytes (the low 48 bytes) -> their 64 characters.
CS_AVX512 inline __m512i EncodeGroups(__m512i bytes, __m512i alphabet) {
  // Each 32-bit lane gets bytes 1, 0, 2, 1 of its group, so that every 6-bit field lies
  // within one 8-bit window that vpmultishiftqb can pick.
  const __m512i spread =
      _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10, 0x13141213, 0x16171516,
                        0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122, 0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  const __m512i fieldShifts = _mm512_set1_epi64(0x3036242a1016040a);
  const __m512i fields = _mm512_multishift_epi64_epi8(fieldShifts, _mm512_permutexvar_epi8(spread, bytes));
  return _mm512_permutexvar_epi8(fields, alphabet);  // uses the low 6 bits of each field
}

// 64 six-bit values -> 48 bytes (the low 48 of the result).
CS_AVX512 inline __m512i Pack(__m512i values, __m512i order) {
  const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
  const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
  return _mm512_permutexvar_epi8(order, groups);
}

CS_AVX512 inline __m512i Load(const void* p) { return _mm512_loadu_si512(p); }

CS_AVX512 inline __mmask64 LowBytes(unsigned n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

}  // namespace

CS_AVX512 std::int64_t EncodeLinesAvx512(const unsigned char* in, std::int64_t count, char* out) {
  if (count <= tables::LineBytes) return 0;
  const std::int64_t lines = (count - 1) / tables::LineBytes;  // lines that more input follows
  const __m512i alphabet = Load(tables::Alphabet);
  const __m512i lineBreak = _mm512_set1_epi16(0x0A0D);  // CR at even, LF at odd positions
  // The last 9 bytes of a line give 12 characters; CR LF go in at 12 and 13, and one masked
  // store writes the 14 bytes. While a whole line follows, plain loads may read into it
  // (masked loads measured slower); the last line is read by masked loads.
  std::int64_t line = 0;
  for (; line + 1 < lines; ++line) {
    _mm512_storeu_si512(out, EncodeGroups(Load(in), alphabet));
    const __m512i tail = EncodeGroups(Load(in + 48), alphabet);
    _mm512_mask_storeu_epi8(out + 64, LowBytes(14), _mm512_mask_blend_epi8(0x3000, tail, lineBreak));
    in += tables::LineBytes;
    out += 78;
  }
  for (; line < lines; ++line) {
    _mm512_storeu_si512(out, EncodeGroups(_mm512_maskz_loadu_epi8(LowBytes(48), in), alphabet));
    const __m512i tail = EncodeGroups(_mm512_maskz_loadu_epi8(LowBytes(9), in + 48), alphabet);
    _mm512_mask_storeu_epi8(out + 64, LowBytes(14), _mm512_mask_blend_epi8(0x3000, tail, lineBreak));
    in += tables::LineBytes;
    out += 78;
  }
  return lines * tables::LineBytes;
}

CS_AVX512 DecodeProgress DecodeAvx512(const unsigned char* input, std::int64_t count, char* output) {
  // Below this much input left the loop stops: every full-width store below then still has
  // room within the output bound (3 bytes per 4 input bytes).
  constexpr std::int64_t kMargin = 192;
  const __m512i tableLow = Load(tables::DecodeTable.data());
  const __m512i tableHigh = Load(tables::DecodeTable.data() + 64);
  const __m512i order = Load(PackOrder.data());
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i crlf = _mm512_set1_epi16(0x0A0D);  // CR at even, LF at odd positions

  // Values of alphabet characters taken but not yet written; always fewer than 64 between
  // steps, and a multiple of 4 of them is written as soon as they make whole groups.
  alignas(64) unsigned char staged[192] = {};
  unsigned k = 0;
  const unsigned char* p = input;
  const unsigned char* const end = input + count;
  char* out = output;

  while (end - p >= kMargin) {
    const __m512i text = Load(p);
    const __m512i values = _mm512_permutex2var_epi8(tableLow, text, tableHigh);
    // A byte is foreign when it is above 127 or its table entry is NotBase64 (255).
    const __mmask64 foreign = _mm512_movepi8_mask(_mm512_or_si512(text, values));
    if (k == 0 && foreign == 0) {
      const __m512i next = Load(p + 64);
      const __m512i nextValues = _mm512_permutex2var_epi8(tableLow, next, tableHigh);
      const __mmask64 nextForeign = _mm512_movepi8_mask(_mm512_or_si512(next, nextValues));
      // The line's end, bytes 76 and 77 (12 and 13 of `next`): CR LF, or LF and a character.
      const __mmask64 atBreak = _mm512_cmpeq_epi8_mask(next, crlf) >> 12;
      const __mmask64 atLf = _mm512_cmpeq_epi8_mask(next, lf) >> 12;
      _mm512_storeu_si512(out, Pack(values, order));
      // Each length its own branch: a step that chose its length from the bytes it read
      // would wait for them before the next step could load (a third of the speed).
      if ((nextForeign & 0xFFF) == 0 && (atBreak & 3) == 3) {
        // A whole line: 76 characters, then CR LF.
        _mm512_storeu_si512(out + 48, Pack(nextValues, order));
        out += 57;
        p += 78;
      } else if ((nextForeign & 0xFFF) == 0 && (atLf & 1) != 0) {
        // A whole line ending in LF.
        _mm512_storeu_si512(out + 48, Pack(nextValues, order));
        out += 57;
        p += 77;
      } else {
        out += 48;
        p += 64;
      }
      continue;
    }
    // Any other text: the alphabet characters of the block (up to and including its last
    // LF, so that the next step starts at a line) are compressed into the staging area.
    unsigned length = 64;
    if (const __mmask64 breaks = _mm512_cmpeq_epi8_mask(text, lf); breaks != 0)
      length = 64 - static_cast<unsigned>(std::countl_zero(breaks));
    const __mmask64 keep = ~foreign & LowBytes(length);
    _mm512_storeu_si512(staged + k, _mm512_maskz_compress_epi8(keep, values));
    k += static_cast<unsigned>(std::popcount(keep));
    p += length;
    if (k >= 64) {
      _mm512_storeu_si512(out, Pack(Load(staged), order));
      out += 48;
      _mm512_store_si512(staged, Load(staged + 64));
      k -= 64;
    }
    if (k % 4 == 0 && k != 0) {
      _mm512_storeu_si512(out, Pack(Load(staged), order));
      out += k / 4 * 3;
      k = 0;
    }
  }

  // Whole groups still staged are written; what is left of a group becomes the state.
  DecodeProgress progress;
  const unsigned whole = k / 4 * 4;
  if (whole != 0) {
    _mm512_mask_storeu_epi8(out, LowBytes(whole / 4 * 3), Pack(Load(staged), order));
    out += whole / 4 * 3;
  }
  for (unsigned i = whole; i < k; ++i) progress.pendingBits = progress.pendingBits << 6 | staged[i];
  progress.charsMissing = static_cast<std::int32_t>(4 - (k - whole));
  progress.consumed = p - input;
  progress.written = out - output;
  return progress;
}

}  // namespace base64::kernels

#else  // other processors: never dispatched to, the scalar loops do everything

namespace base64::kernels {
std::int64_t EncodeLinesAvx512(const unsigned char*, std::int64_t, char*) { return 0; }
DecodeProgress DecodeAvx512(const unsigned char*, std::int64_t, char*) { return {}; }
}  // namespace base64::kernels

#endif
