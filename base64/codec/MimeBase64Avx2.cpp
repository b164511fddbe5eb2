// MIME Base64 loops for AVX2: 24 bytes per step by shuffles and multiplies when encoding;
// when decoding, nibble-table validation with whole 76-character lines and runs of 32
// alphabet characters taken at once, and the plain loop for anything irregular.
#include "base64/codec/Base64Tables.h"
#include "base64/codec/MimeBase64Kernels.h"
#include "util/SimdLevel.h"

#if defined(__x86_64__) || defined(__i386__)

// GCC 12 takes the deliberately undefined pass-through operand of the unmasked intrinsics
// for an uninitialised variable when optimising (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#define CS_AVX2 CS_SIMD_TARGET(AVX2)

namespace base64::kernels {
namespace {

// 24 bytes (12 at `p`, 12 at `p` + 12; 28 bytes are read) -> their 32 characters.
CS_AVX2 inline __m256i Encode24(const unsigned char* p) {
  __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
  // Each 32-bit lane gets bytes 1, 0, 2, 1 of its group; multiplies then move each 6-bit
  // field into a byte of its own.
  in = _mm256_shuffle_epi8(in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                                1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i outer =
      _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
  const __m256i inner =
      _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
  const __m256i fields = _mm256_or_si256(outer, inner);
  // Field -> character: the offset to add depends on the field's range (A-Z, a-z, 0-9, +, /).
  __m256i range = _mm256_subs_epu8(fields, _mm256_set1_epi8(51));
  range =
      _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), fields), _mm256_set1_epi8(13)));
  const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,  //
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), fields);
}

// 32 characters -> their 6-bit values, and a bit mask of the bytes that are not alphabet
// characters. A byte is in the alphabet when the classes of its two nibbles do not meet.
CS_AVX2 inline unsigned Classify(__m256i text, __m256i& values) {
  const __m256i invalidForHigh = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,  //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highClass = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                           0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2F);  // also the nibble mask (bit 5 is ignored)
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
  const __m256i low = _mm256_and_si256(text, slash);
  const __m256i clash =
      _mm256_and_si256(_mm256_shuffle_epi8(invalidForHigh, low), _mm256_shuffle_epi8(highClass, high));
  const unsigned good = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(clash, _mm256_setzero_si256())));
  // "/" shares its high nibble with "+"; it takes the offset of the slot below.
  const __m256i slot = _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high);
  values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, slot));
  return ~good;
}

// 32 six-bit values -> 24 bytes (the low 24 of the result).
CS_AVX2 inline __m256i Pack(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i lanes =
      _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                                   2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

CS_AVX2 inline __m256i Load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
CS_AVX2 inline void Store(char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

}  // namespace

CS_AVX2 std::int64_t EncodeLinesAvx2(const unsigned char* in, std::int64_t count, char* out) {
  // A line is taken only while a whole line follows it: its loads read up to 19 bytes past
  // it and its last store writes 2 bytes into the next line's place.
  const std::int64_t lines = count >= 2 * tables::LineBytes ? count / tables::LineBytes - 1 : 0;
  for (std::int64_t line = 0; line < lines; ++line) {
    Store(out, Encode24(in));
    Store(out + 32, Encode24(in + 24));
    __m128i tail = _mm256_castsi256_si128(Encode24(in + 48));  // 9 bytes: 12 characters
    tail = _mm_insert_epi16(tail, 0x0A0D, 6);                  // CR LF at 12 and 13
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64), tail);
    in += tables::LineBytes;
    out += 78;
  }
  return lines * tables::LineBytes;
}

CS_AVX2 DecodeProgress DecodeAvx2(const unsigned char* input, std::int64_t count, char* output) {
  // Below this much input left the loop stops: the full-width stores then have room.
  constexpr std::int64_t kMargin = 192;
  const unsigned char* p = input;
  const unsigned char* const end = input + count;
  char* out = output;
  std::uint32_t bits = 0;
  std::int32_t missing = 4;

  while (end - p >= kMargin) {
    if (missing == 4) {
      __m256i values;
      if (Classify(Load(p), values) == 0) {
        __m256i values2, values3;
        const bool lineEnd = p[76] == '\n' || (p[76] == '\r' && p[77] == '\n');
        Store(out, Pack(values));
        if (lineEnd && Classify(Load(p + 32), values2) == 0 && (Classify(Load(p + 64), values3) & 0xFFF) == 0) {
          // A whole line: 76 characters, then CR LF or LF.
          Store(out + 24, Pack(values2));
          Store(out + 48, Pack(values3));
          out += 57;
          p += p[76] == '\n' ? 77 : 78;
        } else {
          out += 24;
          p += 32;
        }
        continue;
      }
    }
    // Anything else one byte at a time, until an LF is passed (the next step starts at a
    // line), or a group boundary after 32 bytes, or at most 96 bytes.
    const unsigned char* const start = p;
    while (end - p > kMargin / 2) {
      const unsigned char byte = *p++;
      const std::uint8_t value = tables::DecodeTable[byte];
      if (value == tables::NotBase64) {
        if (byte == '\n') break;
      } else {
        bits = bits << 6 | value;
        if (--missing == 0) {
          out[0] = static_cast<char>(bits >> 16);
          out[1] = static_cast<char>(bits >> 8);
          out[2] = static_cast<char>(bits);
          out += 3;
          bits = 0;
          missing = 4;
        }
      }
      if ((missing == 4 && p - start >= 32) || p - start >= 96) break;
    }
  }
  DecodeProgress progress;
  progress.consumed = p - input;
  progress.written = out - output;
  progress.pendingBits = bits;
  progress.charsMissing = missing;
  return progress;
}

}  // namespace base64::kernels

#else  // other processors: never dispatched to, the scalar loops do everything

namespace base64::kernels {
std::int64_t EncodeLinesAvx2(const unsigned char*, std::int64_t, char*) { return 0; }
DecodeProgress DecodeAvx2(const unsigned char*, std::int64_t, char*) { return {}; }
}  // namespace base64::kernels

#endif
