// The small vector pieces the AVX2 kernels share: splats, loads and stores, and byte tables
// of up to 128 entries looked up with vpshufb. x86-64 only.
#pragma once

#include "text/kernels/avx2/TranscodeAvx2.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace text::kernels::avx2 {

CS_AVX2 inline __m256i Splat8(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
CS_AVX2 inline __m256i Splat16(int value) { return _mm256_set1_epi16(static_cast<short>(value)); }

CS_AVX2 inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
CS_AVX2 inline void Store(uint8_t* d, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }
CS_AVX2 inline void Store16(uint8_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }

// A 16-byte row of a shuffle table (aligned).
CS_AVX2 inline __m128i Row(const uint8_t* row) { return _mm_load_si128(reinterpret_cast<const __m128i*>(row)); }

// Two 16-byte rows side by side: `low` for the low lane, `high` for the high one.
CS_AVX2 inline __m256i Rows(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Row(low)), Row(high), 1);
}

// Bit j: the top bit of byte j.
CS_AVX2 inline uint32_t Bits(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

CS_AVX2 inline size_t Ones(unsigned m) { return static_cast<unsigned>(_mm_popcnt_u32(m)); }

// Swaps the two bytes of each 16-bit lane.
CS_AVX2 inline __m256i SwapBytePairs(__m256i v) {
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(v, swap);
}

// 32 ASCII bytes as 32 UTF-16 units, little- or big-endian.
template <bool big>
CS_AVX2 inline void StoreAsUnits(uint8_t* d, __m256i v) {
  __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
  __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
  if constexpr (big) lo = _mm256_slli_epi16(lo, 8), hi = _mm256_slli_epi16(hi, 8);
  Store(d, lo);
  Store(d + 32, hi);
}

// For each mask of 8 bytes, the vpshufb indexes that bring the kept bytes to the front.
struct Compaction {
  uint64_t index[256];
};

constexpr Compaction MakeCompaction() {
  Compaction t{};
  for (unsigned m = 0; m < 256; ++m) {
    uint64_t index = 0;
    unsigned k = 0;
    for (unsigned b = 0; b < 8; ++b)
      if ((m >> b) & 1) index |= uint64_t{b} << (8 * k++);
    t.index[m] = index;
  }
  return t;
}

alignas(64) inline constexpr Compaction kCompaction = MakeCompaction();

// Each bit of an 8-bit mask twice (a 16-bit unit is two bytes).
struct Doubling {
  uint16_t mask[256];
};

constexpr Doubling MakeDoubling() {
  Doubling t{};
  for (unsigned m = 0; m < 256; ++m)
    for (unsigned b = 0; b < 8; ++b)
      if ((m >> b) & 1) t.mask[m] = static_cast<uint16_t>(t.mask[m] | (3u << (2 * b)));
  return t;
}

alignas(64) inline constexpr Doubling kDoubling = MakeDoubling();

inline unsigned Doubled(uint64_t m) { return kDoubling.mask[m & 0xFF]; }

// Writes the bytes of `x` whose bits are set in `mask` (16 bits), in order; returns the new end.
// Up to 8 bytes past the end are overwritten.
CS_AVX2 inline uint8_t* Compact16(__m128i x, unsigned mask, uint8_t* d) {
  const unsigned m0 = mask & 0xFF, m1 = (mask >> 8) & 0xFF;
  const __m128i index = _mm_set_epi64x(static_cast<long long>(kCompaction.index[m1] + 0x0808080808080808ull),
                                       static_cast<long long>(kCompaction.index[m0]));
  const __m128i y = _mm_shuffle_epi8(x, index);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), y);
  d += __builtin_popcount(m0);
  _mm_storeh_pi(reinterpret_cast<__m64*>(d), _mm_castsi128_ps(y));  // storeh_pd is an aligned double store to GCC
  return d + __builtin_popcount(m1);
}

CS_AVX2 inline uint8_t* Compact32(__m256i x, uint32_t mask, uint8_t* d) {
  d = Compact16(_mm256_castsi256_si128(x), mask & 0xFFFF, d);
  return Compact16(_mm256_extracti128_si256(x, 1), mask >> 16, d);
}

// Removes the line ends' CRs from [from, end), which a kernel wrote with CR LF line ends,
// where a CR is never anything but a line end's: what is left is the same text with LF line
// ends. `cr` is the CR byte, or for UTF-16 (`units`) the CR unit in the output's byte order.
// Reads up to 31 bytes past `end`; returns the new end.
template <bool units>
CS_AVX2 inline uint8_t* DropCarriageReturns(uint8_t* from, uint8_t* end, __m256i cr) {
  uint8_t* w = from;
  // Each 32 bytes are read before anything is written over them (w never passes r).
  for (const uint8_t* r = from; r < end; r += 32) {
    const __m256i v = Load(r);
    const __m256i isCR = units ? _mm256_cmpeq_epi16(v, cr) : _mm256_cmpeq_epi8(v, cr);
    const size_t left = static_cast<size_t>(end - r);
    uint32_t keep = ~Bits(isCR);
    if (left < 32) keep &= (1u << left) - 1;
    if (keep == ~0u) {
      Store(w, v);
      w += 32;
    } else {
      w = Compact32(v, keep, w);
    }
  }
  return w;
}

// Builds the constants once, before a loop: GCC would otherwise rebuild each splat from a
// general register on every pass.
CS_AVX2 inline void Materialize(__m256i& v) { __asm__("" : "+x"(v)); }

template <class... V>
CS_AVX2 inline void Materialize(V&... v) {
  (Materialize(v), ...);
}

// Up to 128 entries of a byte table as vpshufb tables of 16, each XOR-ed with the one
// before: looking up index - 16k in table k (vpshufb gives 0 where that is negative) and
// XOR-ing the results leaves the entry of the index's own table. An index with bit 7 set
// gives 0.
struct XorTable {
  __m256i part[8];
  int parts = 0;  // the tables after these are 0 (the entries end in a run of equal rows)
};

CS_AVX2 inline void MakeXorTable(const uint8_t* values, int count, XorTable& t) {
  t.parts = 0;
  for (int k = 0; k < count / 16; ++k) {
    alignas(16) uint8_t row[16];
    bool zero = true;
    for (int j = 0; j < 16; ++j) {
      row[j] = static_cast<uint8_t>(values[16 * k + j] ^ (k > 0 ? values[16 * (k - 1) + j] : 0));
      zero = zero && row[j] == 0;
    }
    t.part[k] = _mm256_broadcastsi128_si256(Row(row));
    if (!zero) t.parts = k + 1;
  }
}

CS_AVX2 inline __m256i Lookup(const XorTable& t, __m256i index) {
  const __m256i step = Splat8(16);
  __m256i r = _mm256_setzero_si256();
  for (int k = 0; k < t.parts; ++k, index = _mm256_subs_epi8(index, step))
    r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t.part[k], index));
  return r;
}

}  // namespace text::kernels::avx2
