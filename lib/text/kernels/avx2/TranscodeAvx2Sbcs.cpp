// AVX2 block kernels from a single-byte page to UTF-8 and UTF-16: 32 bytes at a time, the
// page's table looked up with vpshufb, variable-length output placed with shuffle tables.
#if defined(__x86_64__)
#include "text/kernels/avx2/Avx2Vectors.h"

#include <immintrin.h>

#include <cstdint>

namespace text::kernels {
namespace {

using namespace avx2;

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

// ------------------------------------------------------------------------------------------
// One byte plane of a 256-entry table: both halves, or for a page whose ASCII is itself
// the upper half only.
struct Plane {
  XorTable half[2];
};

CS_AVX2 inline void MakePlane(const uint8_t (&t)[256], bool upperOnly, Plane& p) {
  if (!upperOnly) MakeXorTable(t, 128, p.half[0]);
  MakeXorTable(t + 128, 128, p.half[1]);
}

// Looks up 32 bytes in N planes at once, one index vector live at a time (the tables are
// loaded as they are used). With `upperOnly`, bytes below 0x80 give 0.
template <bool upperOnly, int N>
CS_AVX2 inline void LookupPage(const Plane* const (&planes)[N], __m256i v, __m256i (&r)[N]) {
  const __m256i step = Splat8(16);
  __m256i upper = _mm256_xor_si256(v, Splat8(0x80)), lower = v;
  for (int j = 0; j < N; ++j) {
    r[j] = _mm256_shuffle_epi8(planes[j]->half[1].part[0], upper);
    if (!upperOnly) r[j] = _mm256_xor_si256(r[j], _mm256_shuffle_epi8(planes[j]->half[0].part[0], lower));
  }
  for (int k = 1; k < 8; ++k) {
    upper = _mm256_subs_epi8(upper, step);
    if (!upperOnly) lower = _mm256_subs_epi8(lower, step);
    for (int j = 0; j < N; ++j) {
      r[j] = _mm256_xor_si256(r[j], _mm256_shuffle_epi8(planes[j]->half[1].part[k], upper));
      if (!upperOnly) r[j] = _mm256_xor_si256(r[j], _mm256_shuffle_epi8(planes[j]->half[0].part[k], lower));
      // Keeps the compiler from regrouping the XORs into a tree whose parts spill.
      __asm__("" : "+x"(r[j]));
    }
  }
}

// As LookupPage for one plane, skipping the tables that are zero: for the third bytes of
// UTF-8 forms, which most pages have in a few rows only.
template <bool upperOnly>
CS_AVX2 inline __m256i LookupSparse(const Plane& plane, __m256i v) {
  const __m256i r = Lookup(plane.half[1], _mm256_xor_si256(v, Splat8(0x80)));
  return upperOnly ? r : _mm256_xor_si256(r, Lookup(plane.half[0], v));
}

// The line ends of a chunk. A CR LF inside the chunk writes its two bytes as themselves;
// every other line end ("lone": a CR not followed by LF in the chunk, an LF not after a
// CR) writes CR LF from its own position. An LF that starts a chunk after a CR is skipped
// before the chunk is loaded.
struct ChunkEnds {
  uint32_t isCR, ends, lone;
  __m256i endBytes, loneLFBytes;  // 0xFF at each line end, at each lone LF
};

CS_AVX2 inline ChunkEnds FindEnds(__m256i v, __m256i cr, __m256i lf) {
  const __m256i crBytes = _mm256_cmpeq_epi8(v, cr), lfBytes = _mm256_cmpeq_epi8(v, lf);
  const uint32_t isCR = Bits(crBytes);
  const uint32_t isLF = Bits(lfBytes);
  const uint32_t loneLF = isLF & ~(isCR << 1);
  // The CR flags one byte on: byte 15 of the low lane moves to byte 0 of the high one.
  const __m256i crBefore = _mm256_alignr_epi8(crBytes, _mm256_permute2x128_si256(crBytes, crBytes, 0x08), 15);
  return {isCR, isCR | isLF, (isCR & ~(isLF >> 1)) | loneLF, _mm256_or_si256(crBytes, lfBytes),
          _mm256_andnot_si256(crBefore, lfBytes)};
}

// Steps to the next chunk of 32 bytes, after the LF of a CR LF the chunk before ended in:
// loads it and finds its line ends; the line state becomes that after the chunk. False at
// the end of the whole chunks. Line ends kept are written as the bytes they are: the chunk
// then has none to write (as kept line ends never set `afterCR`, no LF is skipped either).
// With LF line ends, the chunk is written with CR LF ones and its CRs dropped afterwards.
template <LineEndMode M>
[[gnu::always_inline]] CS_AVX2 inline bool NextChunk(Pass& p, const SbcsTable& table, __m256i cr, __m256i lf,
                                                     __m256i& v, ChunkEnds& e) {
  p.SkipLfAfterCr([&] { return p.i < p.n && p.src[p.i] == table.lfByte; }, 1);
  if (p.i + 32 > p.n) return false;
  v = Load(p.src + p.i);
  e = FindEnds(v, cr, lf);
  p.i += 32;
  p.afterCR = M != LineEndMode::Keep && (e.isCR >> 31) != 0;
  p.openLine = (e.ends >> 31) == 0;
  if constexpr (M == LineEndMode::Keep) {
    e.ends = e.lone = 0;
    e.endBytes = e.loneLFBytes = _mm256_setzero_si256();
  }
  return true;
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
  Store16(p, _mm256_castsi256_si128(s0));
  p += 8 + Ones(g0);
  Store16(p, _mm256_castsi256_si128(s1));
  p += 8 + Ones(g1);
  Store16(p, _mm256_extracti128_si256(s0, 1));
  p += 8 + Ones(g2);
  Store16(p, _mm256_extracti128_si256(s1, 1));
  p += 8 + Ones(g3);
  return static_cast<size_t>(p - d);
}

CS_AVX2 inline size_t PlaceTriples(__m256i b1, __m256i b2, __m256i b3, uint32_t k2, uint32_t k3, uint8_t* d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo12 = _mm256_unpacklo_epi8(b1, b2), hi12 = _mm256_unpackhi_epi8(b1, b2);
  const __m256i lo3 = _mm256_unpacklo_epi8(b3, zero), hi3 = _mm256_unpackhi_epi8(b3, zero);
  // Inputs 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
  const __m256i q[4] = {_mm256_unpacklo_epi16(lo12, lo3), _mm256_unpackhi_epi16(lo12, lo3),
                        _mm256_unpacklo_epi16(hi12, hi3), _mm256_unpackhi_epi16(hi12, hi3)};
  // The byte offsets of the rows of inputs 4g..4g+3 in 16-bit fields, groups 0-3 and 4-7;
  // a row's output length is 4 plus the bits of its index.
  const uint64_t rowsLow = _pdep_u64(k2, 0x00F000F000F000F0ull) | _pdep_u64(k3, 0x0F000F000F000F00ull);
  const uint64_t rowsHigh = _pdep_u64(k2 >> 16, 0x00F000F000F000F0ull) | _pdep_u64(k3 >> 16, 0x0F000F000F000F00ull);
  const uint8_t* rows = &kShuffle.quads[0][0];
  __m256i s[4];
  uint32_t low[4], high[4];
  for (int g = 0; g < 4; ++g) {
    low[g] = static_cast<uint32_t>(rowsLow >> (16 * g)) & 0xFFFF;
    high[g] = static_cast<uint32_t>(rowsHigh >> (16 * g)) & 0xFFFF;
    s[g] = _mm256_shuffle_epi8(q[g], Rows(rows + low[g], rows + high[g]));
  }
  uint8_t* p = d;
  for (int g = 0; g < 4; ++g) {
    Store16(p, _mm256_castsi256_si128(s[g]));
    p += 4 + Ones(low[g]);
  }
  for (int g = 0; g < 4; ++g) {
    Store16(p, _mm256_extracti128_si256(s[g], 1));
    p += 4 + Ones(high[g]);
  }
  return static_cast<size_t>(p - d);
}

template <LineEndMode M, bool ascii>
CS_AVX2 BlockResult SbcsToUtf8(const Block& b) {
  const SbcsTable& table = *b.fromTable;
  Plane plane[3];
  for (int k = 0; k < 3; ++k) {
    uint8_t bytes[256];
    for (int x = 0; x < 256; ++x) bytes[x] = table.utf8[x][k];
    MakePlane(bytes, ascii, plane[k]);
  }
  const Plane* const leadAndSecond[2] = {&plane[0], &plane[1]};
  const __m256i cr = Splat8(table.crByte), lf = Splat8(table.lfByte);

  Pass p(b);
  unsigned tripleRate = 0;  // of chunks with three-byte forms, in 256ths, over the last few
  for (;;) {
    __m256i v;
    ChunkEnds e;
    if (!NextChunk<M>(p, table, cr, lf, v, e)) break;
    uint8_t* const start = p.d;
    const uint32_t high = Bits(v);
    if (ascii && high == 0) {
      // ASCII: copied, with CR LF for each lone line end.
      if (e.ends == 0) {
        Store(p.d, v);
        p.d += 32;
      } else {
        p.d += PlacePairs(_mm256_blendv_epi8(v, Splat8('\r'), e.loneLFBytes), Splat8('\n'), e.lone, p.d);
        if constexpr (M == LineEndMode::Lf) p.d = DropCarriageReturns<false>(start, p.d, Splat8('\r'));
      }
      continue;
    }
    __m256i form[2];  // the first and second bytes of each UTF-8 form
    LookupPage<ascii>(leadAndSecond, v, form);
    if (ascii) form[0] = _mm256_blendv_epi8(v, form[0], v);
    // Lead bytes of two-byte forms have bits 7 and 6 set, of three-byte forms 7, 6 and 5.
    const __m256i twice = _mm256_add_epi8(form[0], form[0]);
    const __m256i two = _mm256_and_si256(form[0], twice);
    const uint32_t k2 = e.lone | Bits(two);
    const __m256i three = _mm256_and_si256(two, _mm256_add_epi8(twice, twice));
    const uint32_t k3 = Bits(three);
    // Without branches: in texts with LF lines they would go either way.
    form[1] = _mm256_blendv_epi8(form[1], Splat8('\n'), e.endBytes);
    form[0] = _mm256_blendv_epi8(form[0], Splat8('\r'), e.loneLFBytes);
    // Chunks with three-byte forms need the slower placement. Where they are common, it goes
    // on for every chunk: choosing chunk by chunk would mispredict too often. Where they are
    // rare, each costs one misprediction. (The choice is computed without a branch on k3,
    // which the compiler would otherwise bring back.)
    unsigned triple = k3 != 0 ? 1 : 0;
    __asm__("" : "+r"(triple));
    tripleRate = tripleRate - (tripleRate >> 3) + 32 * triple;
    unsigned quads = triple | (tripleRate >= 48 ? 1 : 0);
    __asm__("" : "+r"(quads));
    if (quads == 0) {
      p.d += PlacePairs(form[0], form[1], k2, p.d);
    } else {
      p.d += PlaceTriples(form[0], form[1], LookupSparse<ascii>(plane[2], v), k2, k3, p.d);
    }
    if constexpr (M == LineEndMode::Lf)
      if (e.ends != 0) p.d = DropCarriageReturns<false>(start, p.d, Splat8('\r'));
  }
  return p.Finish();
}

// ------------------------------------------------------------------------------------------
// Single-byte page to UTF-16: the low and high bytes of each byte's unit looked up apart.

template <LineEndMode M, bool ascii, bool big>
CS_AVX2 BlockResult SbcsToUtf16(const Block& b) {
  const SbcsTable& table = *b.fromTable;
  Plane plane[2];
  for (int k = 0; k < 2; ++k) {
    uint8_t bytes[256];
    for (int x = 0; x < 256; ++x) bytes[x] = static_cast<uint8_t>(table.toUnicode[x] >> (8 * k));
    MakePlane(bytes, ascii, plane[k]);
  }
  const Plane* const lowAndHigh[2] = {&plane[0], &plane[1]};
  const __m256i cr = Splat8(table.crByte), lf = Splat8(table.lfByte);
  const uint8_t(*lfUnits)[16] = big ? kShuffle.lfBig : kShuffle.lfLittle;

  Pass p(b);
  for (;;) {
    __m256i v;
    ChunkEnds e;
    if (!NextChunk<M>(p, table, cr, lf, v, e)) break;
    const uint32_t high = Bits(v);
    __m256i u[2] = {v, _mm256_setzero_si256()};
    if (!ascii || high != 0) {
      LookupPage<ascii>(lowAndHigh, v, u);
      if (ascii) u[0] = _mm256_blendv_epi8(v, u[0], v);
    }
    const __m256i lo = _mm256_blendv_epi8(u[0], Splat8('\r'), e.loneLFBytes);
    const __m256i hi = u[1];
    const __m256i w0 = big ? _mm256_unpacklo_epi8(hi, lo) : _mm256_unpacklo_epi8(lo, hi);  // units 0-7 | 16-23
    const __m256i w1 = big ? _mm256_unpackhi_epi8(hi, lo) : _mm256_unpackhi_epi8(lo, hi);  // units 8-15 | 24-31
    if (e.lone == 0 && (M != LineEndMode::Lf || e.ends == 0)) {
      Store(p.d, _mm256_permute2x128_si256(w0, w1, 0x20));
      Store(p.d + 32, _mm256_permute2x128_si256(w0, w1, 0x31));
      p.d += 64;
      continue;
    }
    // A lone line end: its unit (made a CR) and an LF after it, four units at a time.
    const __m128i part[4] = {_mm256_castsi256_si128(w0), _mm256_castsi256_si128(w1), _mm256_extracti128_si256(w0, 1),
                             _mm256_extracti128_si256(w1, 1)};
    uint8_t* const start = p.d;
    for (int g = 0; g < 8; ++g) {
      const unsigned m = (e.lone >> (4 * g)) & 0xF;
      const __m128i x =
          _mm_or_si128(_mm_shuffle_epi8(part[g >> 1], Row(kShuffle.units[16 * (g & 1) + m])), Row(lfUnits[m]));
      Store16(p.d, x);
      p.d += 8 + 2 * _mm_popcnt_u32(m);
    }
    if constexpr (M == LineEndMode::Lf) p.d = DropCarriageReturns<true>(start, p.d, Splat16(big ? 0x0D00 : 0x000D));
  }
  return p.Finish();
}

}  // namespace

bool Avx2FromSbcs(const Block& b, BlockResult& result) {
  const SbcsTable* fromTable = b.fromTable;
  const Enc to = b.to;
  // Line ends are found by comparing bytes; other pages go the general way, and so do blocks
  // too short for one chunk (not worth setting the lookup tables up).
  if (b.from != Enc::Sbcs || fromTable == nullptr || !fromTable->byteLineEnds || b.in.size() < 32) return false;
  const bool ascii = fromTable->asciiIdentity;
  if (to == Enc::Sbcs) return false;
  result = WithMode(b.lines.mode, [&](auto mode) {
    constexpr LineEndMode M = decltype(mode)::value;
    if (to == Enc::Utf8) return ascii ? SbcsToUtf8<M, true>(b) : SbcsToUtf8<M, false>(b);
    if (to == Enc::Utf16LE) return ascii ? SbcsToUtf16<M, true, false>(b) : SbcsToUtf16<M, false, false>(b);
    return ascii ? SbcsToUtf16<M, true, true>(b) : SbcsToUtf16<M, false, true>(b);
  });
  return true;
}

}  // namespace text::kernels

#endif
