// AVX2 block kernels from a single-byte page to UTF-8 and UTF-16: 32 bytes at a time, the
// page's table looked up with vpshufb, variable-length output placed with shuffle tables.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#include "platform/TranscodeAvx2.h"

namespace platform::kernels {
namespace {

// Shuffle masks for vpshufb, 16 bytes each; 0x80 writes a zero byte.
struct ShuffleTables {
  // 8 inputs as (first, second) byte pairs; index: the inputs that write their second byte.
  uint8_t pairs[256][16];
  // 4 inputs in 4-byte slots (three bytes and a spare); index: low nibble the inputs that
  // write a second byte, high nibble those that write a third.
  uint8_t quads[256][16];
  // Half h of 8 UTF-16 units (units 4h..4h+3); index 16h + the units followed by an LF.
  uint8_t units[32][16];
  // The LF units those leave as zeros, little- and big-endian.
  uint8_t lfLittle[16][16];
  uint8_t lfBig[16][16];
};

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables t{};
  for (int m = 0; m < 256; ++m) {
    int p = 0;
    for (int j = 0; j < 8; ++j) {
      t.pairs[m][p++] = static_cast<uint8_t>(2 * j);
      if ((m >> j) & 1) t.pairs[m][p++] = static_cast<uint8_t>(2 * j + 1);
    }
    while (p < 16) t.pairs[m][p++] = 0x80;
    p = 0;
    for (int j = 0; j < 4; ++j) {
      t.quads[m][p++] = static_cast<uint8_t>(4 * j);
      if ((m >> j) & 1) t.quads[m][p++] = static_cast<uint8_t>(4 * j + 1);
      if ((m >> (4 + j)) & 1) t.quads[m][p++] = static_cast<uint8_t>(4 * j + 2);
    }
    while (p < 16) t.quads[m][p++] = 0x80;
  }
  for (int h = 0; h < 2; ++h) {
    for (int m = 0; m < 16; ++m) {
      int p = 0;
      for (int j = 0; j < 4; ++j) {
        const int unit = 4 * h + j;
        t.units[16 * h + m][p++] = static_cast<uint8_t>(2 * unit);
        t.units[16 * h + m][p++] = static_cast<uint8_t>(2 * unit + 1);
        if ((m >> j) & 1) {
          t.lfLittle[m][p] = '\n';
          t.lfBig[m][p + 1] = '\n';
          t.units[16 * h + m][p++] = 0x80;
          t.units[16 * h + m][p++] = 0x80;
        }
      }
      while (p < 16) t.units[16 * h + m][p++] = 0x80;
    }
  }
  return t;
}

alignas(64) constexpr ShuffleTables kShuffle = MakeShuffleTables();

CS_AVX2 inline __m256i byte(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }

CS_AVX2 inline __m128i Row(const uint8_t* row) { return _mm_load_si128(reinterpret_cast<const __m128i*>(row)); }

// Two 16-byte rows side by side: `low` for the low lane, `high` for the high one.
CS_AVX2 inline __m256i Rows(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Row(low)), Row(high), 1);
}

// 0xFF in each byte whose bit is set in `m`.
CS_AVX2 inline __m256i MaskToBytes(uint32_t m) {
  const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)),
                                             _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                                                              2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
}

// ------------------------------------------------------------------------------------------
// 128 entries of a byte table as eight 16-entry tables: entry j of table k is
// t[16k + j] ^ t[16(k-1) + j], so that the lookups of every k <= x >> 4, XOR-ed, give t[x].
// Index k is x - 16k with signed saturation: where it is negative (x below 16k, or x with
// bit 7 set, the other half of the page) vpshufb gives 0.

struct HalfTable {
  __m256i part[8];
};

CS_AVX2 inline HalfTable MakeHalfTable(const uint8_t* t) {
  HalfTable h;
  for (int k = 0; k < 8; ++k) {
    alignas(16) uint8_t row[16];
    for (int j = 0; j < 16; ++j) row[j] = static_cast<uint8_t>(t[16 * k + j] ^ (k > 0 ? t[16 * (k - 1) + j] : 0));
    h.part[k] = _mm256_broadcastsi128_si256(Row(row));
  }
  return h;
}

struct Indexes {
  __m256i k[8];
};

CS_AVX2 inline Indexes MakeIndexes(__m256i x) {
  Indexes ix;
  ix.k[0] = x;
  for (int k = 1; k < 8; ++k) ix.k[k] = _mm256_subs_epi8(x, byte(16 * k));
  return ix;
}

CS_AVX2 inline __m256i Lookup2(const HalfTable& h, const Indexes& ix, int k) {
  return _mm256_xor_si256(_mm256_shuffle_epi8(h.part[k], ix.k[k]), _mm256_shuffle_epi8(h.part[k + 1], ix.k[k + 1]));
}

CS_AVX2 inline __m256i Lookup(const HalfTable& h, const Indexes& ix) {
  const __m256i a = _mm256_xor_si256(Lookup2(h, ix, 0), Lookup2(h, ix, 2));
  const __m256i b = _mm256_xor_si256(Lookup2(h, ix, 4), Lookup2(h, ix, 6));
  return _mm256_xor_si256(a, b);
}

// One byte plane of a 256-entry table: both halves, or for a page whose ASCII is itself
// the upper half only (the lower half of the plane is then the input for the first plane
// and unused for the others).
struct Plane {
  HalfTable half[2];
};

CS_AVX2 inline Plane MakePlane(const uint8_t (&t)[256], bool upperOnly) {
  Plane p;
  if (!upperOnly) p.half[0] = MakeHalfTable(t);
  p.half[1] = MakeHalfTable(t + 128);
  return p;
}

// The lookups of 32 bytes `v`: indexes for the lower half (v) and the upper one (v ^ 0x80).
struct PageIndexes {
  Indexes lower, upper;
};

CS_AVX2 inline __m256i LookupPage(const Plane& p, const PageIndexes& ix, bool upperOnly) {
  const __m256i upper = Lookup(p.half[1], ix.upper);
  return upperOnly ? upper : _mm256_xor_si256(Lookup(p.half[0], ix.lower), upper);
}

// The line ends of a chunk. A CR LF inside the chunk writes its two bytes as themselves;
// every other line end ("lone": a CR not followed by LF in the chunk, an LF not after a
// CR) writes CR LF from its own position. An LF that starts a chunk after a CR is skipped
// before the chunk is loaded.
struct ChunkEnds {
  uint32_t isCR, ends, lone, loneLF;
};

CS_AVX2 inline ChunkEnds FindEnds(__m256i v, __m256i cr, __m256i lf) {
  const uint32_t isCR = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
  const uint32_t isLF = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
  const uint32_t loneLF = isLF & ~(isCR << 1);
  return {isCR, isCR | isLF, (isCR & ~(isLF >> 1)) | loneLF, loneLF};
}

// ------------------------------------------------------------------------------------------
// Single-byte page to UTF-8: the three bytes of each byte's UTF-8 form looked up apart, then
// placed 8 inputs at a time (at most two bytes each) or 4 at a time (up to three).

CS_AVX2 inline size_t PlacePairs(__m256i b1, __m256i b2, uint32_t k2, uint8_t* d) {
  const __m256i lo = _mm256_unpacklo_epi8(b1, b2);  // inputs 0-7 | 16-23
  const __m256i hi = _mm256_unpackhi_epi8(b1, b2);  // inputs 8-15 | 24-31
  const unsigned g0 = k2 & 0xFF, g1 = (k2 >> 8) & 0xFF, g2 = (k2 >> 16) & 0xFF, g3 = k2 >> 24;
  const __m256i s0 = _mm256_shuffle_epi8(lo, Rows(kShuffle.pairs[g0], kShuffle.pairs[g2]));
  const __m256i s1 = _mm256_shuffle_epi8(hi, Rows(kShuffle.pairs[g1], kShuffle.pairs[g3]));
  uint8_t* p = d;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(s0));
  p += 8 + _mm_popcnt_u32(g0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(s1));
  p += 8 + _mm_popcnt_u32(g1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(s0, 1));
  p += 8 + _mm_popcnt_u32(g2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(s1, 1));
  p += 8 + _mm_popcnt_u32(g3);
  return static_cast<size_t>(p - d);
}

CS_AVX2 inline size_t PlaceTriples(__m256i b1, __m256i b2, __m256i b3, uint32_t k2, uint32_t k3, uint8_t* d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo12 = _mm256_unpacklo_epi8(b1, b2), hi12 = _mm256_unpackhi_epi8(b1, b2);
  const __m256i lo3 = _mm256_unpacklo_epi8(b3, zero), hi3 = _mm256_unpackhi_epi8(b3, zero);
  // Inputs 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
  const __m256i q[4] = {_mm256_unpacklo_epi16(lo12, lo3), _mm256_unpackhi_epi16(lo12, lo3),
                        _mm256_unpacklo_epi16(hi12, hi3), _mm256_unpackhi_epi16(hi12, hi3)};
  // Byte g: the index of inputs 4g..4g+3.
  const uint64_t index = _pdep_u64(k2, 0x0F0F0F0F0F0F0F0Full) | _pdep_u64(k3, 0xF0F0F0F0F0F0F0F0ull);
  __m256i s[4];
  for (int g = 0; g < 4; ++g) {
    const unsigned low = (index >> (8 * g)) & 0xFF, high = (index >> (8 * g + 32)) & 0xFF;
    s[g] = _mm256_shuffle_epi8(q[g], Rows(kShuffle.quads[low], kShuffle.quads[high]));
  }
  uint8_t* p = d;
  for (int g = 0; g < 4; ++g) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(s[g]));
    p += 4 + _mm_popcnt_u32((index >> (8 * g)) & 0xFF);
  }
  for (int g = 0; g < 4; ++g) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(s[g], 1));
    p += 4 + _mm_popcnt_u32((index >> (8 * g + 32)) & 0xFF);
  }
  return static_cast<size_t>(p - d);
}

CS_AVX2 BlockResult SbcsToUtf8(const SbcsTable& table, std::string_view in, LineEnds& lines, uint8_t* out) {
  const bool ascii = table.asciiIdentity;
  Plane plane[3];
  for (int k = 0; k < 3; ++k) {
    uint8_t bytes[256];
    for (int b = 0; b < 256; ++b) bytes[b] = table.utf8[b][k];
    plane[k] = MakePlane(bytes, ascii);
  }
  const __m256i cr = byte(table.crByte), lf = byte(table.lfByte);
  const __m256i crOut = byte('\r'), lfOut = byte('\n'), c0 = byte(0xC0), e0 = byte(0xE0), x80 = byte(0x80);

  const auto* src = reinterpret_cast<const uint8_t*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  uint8_t* d = out;
  bool afterCR = lines.afterCR, openLine = lines.openLine;
  for (;;) {
    if (afterCR && i < n && src[i] == table.lfByte) {
      ++i;
      afterCR = false;
    }
    if (i + 32 > n) break;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const ChunkEnds e = FindEnds(v, cr, lf);
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    i += 32;
    afterCR = (e.isCR >> 31) != 0;
    openLine = (e.ends >> 31) == 0;
    if (ascii && (high | e.ends) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
      d += 32;
      continue;
    }
    __m256i b1 = v, b2 = lfOut, b3 = lfOut;
    uint32_t k2 = e.lone, k3 = 0;
    if (!ascii || high != 0) {
      PageIndexes ix;
      ix.upper = MakeIndexes(_mm256_xor_si256(v, x80));
      if (!ascii) ix.lower = MakeIndexes(v);
      b1 = LookupPage(plane[0], ix, ascii);
      if (ascii) b1 = _mm256_blendv_epi8(v, b1, v);
      b2 = LookupPage(plane[1], ix, ascii);
      b3 = LookupPage(plane[2], ix, ascii);
      k2 |= static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b1, c0), b1)));
      k3 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b1, e0), b1)));
    }
    if (e.lone != 0) {
      b2 = _mm256_blendv_epi8(b2, lfOut, MaskToBytes(e.lone));
      if (e.loneLF != 0) b1 = _mm256_blendv_epi8(b1, crOut, MaskToBytes(e.loneLF));
    }
    d += k3 == 0 ? PlacePairs(b1, b2, k2, d) : PlaceTriples(b1, b2, b3, k2, k3, d);
  }
  lines.afterCR = afterCR;
  lines.openLine = openLine;
  const CoreResult tail = Core<Enc::Sbcs, Enc::Utf8>(src, i, n, n, true, &table, nullptr, lines, d);
  return {tail.pos, static_cast<size_t>(d - out) + tail.written, true};
}

// ------------------------------------------------------------------------------------------
// Single-byte page to UTF-16: the low and high bytes of each byte's unit looked up apart.

CS_AVX2 BlockResult SbcsToUtf16(const SbcsTable& table, std::string_view in, bool big, LineEnds& lines,
                                uint8_t* out) {
  const bool ascii = table.asciiIdentity;
  Plane plane[2];
  for (int k = 0; k < 2; ++k) {
    uint8_t bytes[256];
    for (int b = 0; b < 256; ++b) bytes[b] = static_cast<uint8_t>(table.toUnicode[b] >> (8 * k));
    plane[k] = MakePlane(bytes, ascii);
  }
  const __m256i cr = byte(table.crByte), lf = byte(table.lfByte);
  const __m256i crOut = byte('\r'), x80 = byte(0x80);
  const uint8_t(*lfUnits)[16] = big ? kShuffle.lfBig : kShuffle.lfLittle;

  const auto* src = reinterpret_cast<const uint8_t*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  uint8_t* d = out;
  bool afterCR = lines.afterCR, openLine = lines.openLine;
  for (;;) {
    if (afterCR && i < n && src[i] == table.lfByte) {
      ++i;
      afterCR = false;
    }
    if (i + 32 > n) break;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const ChunkEnds e = FindEnds(v, cr, lf);
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    i += 32;
    afterCR = (e.isCR >> 31) != 0;
    openLine = (e.ends >> 31) == 0;
    __m256i lo = v, hi = _mm256_setzero_si256();
    if (!ascii || high != 0) {
      PageIndexes ix;
      ix.upper = MakeIndexes(_mm256_xor_si256(v, x80));
      if (!ascii) ix.lower = MakeIndexes(v);
      lo = LookupPage(plane[0], ix, ascii);
      if (ascii) lo = _mm256_blendv_epi8(v, lo, v);
      hi = LookupPage(plane[1], ix, ascii);
    }
    if (e.loneLF != 0) lo = _mm256_blendv_epi8(lo, crOut, MaskToBytes(e.loneLF));
    const __m256i w0 = big ? _mm256_unpacklo_epi8(hi, lo) : _mm256_unpacklo_epi8(lo, hi);  // units 0-7 | 16-23
    const __m256i w1 = big ? _mm256_unpackhi_epi8(hi, lo) : _mm256_unpackhi_epi8(lo, hi);  // units 8-15 | 24-31
    if (e.lone == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(w0, w1, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(w0, w1, 0x31));
      d += 64;
      continue;
    }
    // A lone line end: its unit (made a CR) and an LF after it, four units at a time.
    const __m128i part[4] = {_mm256_castsi256_si128(w0), _mm256_castsi256_si128(w1), _mm256_extracti128_si256(w0, 1),
                             _mm256_extracti128_si256(w1, 1)};
    for (int g = 0; g < 8; ++g) {
      const unsigned m = (e.lone >> (4 * g)) & 0xF;
      const __m128i x = _mm_or_si128(_mm_shuffle_epi8(part[g >> 1], Row(kShuffle.units[16 * (g & 1) + m])),
                                     Row(lfUnits[m]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
      d += 8 + 2 * _mm_popcnt_u32(m);
    }
  }
  lines.afterCR = afterCR;
  lines.openLine = openLine;
  const CoreResult tail =
      ScalarRange(Enc::Sbcs, &table, src, i, n, n, true, big ? Enc::Utf16BE : Enc::Utf16LE, nullptr, lines, d);
  return {tail.pos, static_cast<size_t>(d - out) + tail.written, true};
}

}  // namespace

bool Avx2FromSbcs(Enc from, const SbcsTable* fromTable, std::string_view in, bool, Enc to, const SbcsTable*,
                  LineEnds& lines, char* out, BlockResult& result) {
  // Line ends are found by comparing bytes; other pages go the general way.
  if (from != Enc::Sbcs || fromTable == nullptr || !fromTable->byteLineEnds) return false;
  auto* d = reinterpret_cast<uint8_t*>(out);
  if (to == Enc::Utf8) {
    result = SbcsToUtf8(*fromTable, in, lines, d);
  } else if (to == Enc::Utf16LE || to == Enc::Utf16BE) {
    result = SbcsToUtf16(*fromTable, in, to == Enc::Utf16BE, lines, d);
  } else {
    return false;
  }
  return true;
}

}  // namespace platform::kernels

#else

#include "platform/TranscodeAvx2.h"

namespace platform::kernels {

// Other processors have the scalar kernels only.
bool Avx2FromSbcs(Enc, const SbcsTable*, std::string_view, bool, Enc, const SbcsTable*, LineEnds&, char*,
                  BlockResult&) {
  return false;
}

}  // namespace platform::kernels

#endif
