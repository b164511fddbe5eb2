// AVX-512 VBMI versions of the block kernels: 64 input bytes at a time, table lookups with
// vpermi2b, line ends and multi-byte forms placed with vpcompressb. A stretch they do not take
// (a rarer form, a surrogate, an error) goes through the scalar reference.
// GCC 12's intrinsics start some results from a deliberately undefined vector, which its
// optimiser then reports as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#if defined(__x86_64__)
#include "text/kernels/TranscodeScalar.h"

#include <immintrin.h>

#include <cstdint>

#define CS_AVX512 CS_SIMD_TARGET(AVX512)

namespace text::kernels {
namespace {

constexpr uint64_t kAll = ~uint64_t{0};

CS_AVX512 inline __m512i Splat8(int b) { return _mm512_set1_epi8(static_cast<char>(b)); }

// Output slots: two per input (lead byte, second byte) or four (three bytes and a spare).
struct Slots {
  __m512i pair[2];   // bytes 2j, 2j+1 <- inputs 32h+j of two planes
  __m512i quadA[4];  // bytes 4j, 4j+1 <- inputs 16g+j of two planes
  __m512i quadC[4];  // byte 4j+2 <- input 16g+j of the third plane
};

CS_AVX512 void MakeSlots(Slots& s) {
  alignas(64) uint8_t idx[64];
  for (int h = 0; h < 2; ++h) {
    for (int j = 0; j < 32; ++j) {
      idx[2 * j] = static_cast<uint8_t>(32 * h + j);
      idx[2 * j + 1] = static_cast<uint8_t>(64 + 32 * h + j);
    }
    s.pair[h] = _mm512_load_si512(idx);
  }
  for (int g = 0; g < 4; ++g) {
    for (int j = 0; j < 16; ++j) {
      idx[4 * j] = static_cast<uint8_t>(16 * g + j);
      idx[4 * j + 1] = static_cast<uint8_t>(64 + 16 * g + j);
      idx[4 * j + 2] = static_cast<uint8_t>(16 * g + j);
      idx[4 * j + 3] = static_cast<uint8_t>(16 * g + j);
    }
    s.quadA[g] = _mm512_load_si512(idx);
    for (int j = 0; j < 16; ++j) idx[4 * j + 2] = static_cast<uint8_t>(16 * g + j);
    s.quadC[g] = _mm512_load_si512(idx);
  }
}

// Writes, for each of 64 inputs, b1 (when k1) then b2 (when k2); returns the bytes written.
CS_AVX512 inline size_t ExpandPairs(const Slots& s, __m512i b1, __m512i b2, uint64_t k1, uint64_t k2, uint8_t* d) {
  size_t n = 0;
  for (int h = 0; h < 2; ++h) {
    const __m512i x = _mm512_permutex2var_epi8(b1, s.pair[h], b2);
    const uint64_t m =
        _pdep_u64(k1 >> (32 * h), 0x5555555555555555ull) | _pdep_u64(k2 >> (32 * h), 0xAAAAAAAAAAAAAAAAull);
    _mm512_storeu_si512(d + n, _mm512_maskz_compress_epi8(m, x));
    n += static_cast<size_t>(_mm_popcnt_u64(m));
  }
  return n;
}

// As ExpandPairs with a third byte (when k3).
CS_AVX512 inline size_t ExpandTriples(const Slots& s, __m512i b1, __m512i b2, __m512i b3, uint64_t k1, uint64_t k2,
                                      uint64_t k3, uint8_t* d) {
  size_t n = 0;
  for (int g = 0; g < 4; ++g) {
    __m512i x = _mm512_permutex2var_epi8(b1, s.quadA[g], b2);
    x = _mm512_mask_permutexvar_epi8(x, 0x4444444444444444ull, s.quadC[g], b3);
    const int shift = 16 * g;
    const uint64_t m = _pdep_u64(k1 >> shift, 0x1111111111111111ull) | _pdep_u64(k2 >> shift, 0x2222222222222222ull) |
                       _pdep_u64(k3 >> shift, 0x4444444444444444ull);
    _mm512_storeu_si512(d + n, _mm512_maskz_compress_epi8(m, x));
    n += static_cast<size_t>(_mm_popcnt_u64(m));
  }
  return n;
}

// A 256-entry byte table in four registers.
struct Table256 {
  __m512i part[4];
};

// One byte of each of a page's 256 bytes, `byteOf(x)` for byte x, as a table.
template <class ByteOf>
CS_AVX512 inline Table256 MakeTable256(ByteOf byteOf) {
  alignas(64) uint8_t bytes[256];
  for (int x = 0; x < 256; ++x) bytes[x] = static_cast<uint8_t>(byteOf(x));
  Table256 t;
  for (int k = 0; k < 4; ++k) t.part[k] = _mm512_load_si512(bytes + 64 * k);
  return t;
}

// The line ends of 64 bytes of a page: bit j of `skip` is an LF that completes a CR LF (whose
// CR is the byte before, or ended the chunk before: `carry`), of `le` every other line end.
struct PageChunk {
  __m512i v;
  uint64_t isCR, ends, skip, le;
};

CS_AVX512 inline PageChunk ScanPageChunk(const uint8_t* at, __m512i cr, __m512i lf, uint64_t carry) {
  const __m512i v = _mm512_loadu_si512(at);
  const uint64_t isCR = _mm512_cmpeq_epi8_mask(v, cr);
  const uint64_t isLF = _mm512_cmpeq_epi8_mask(v, lf);
  const uint64_t ends = isCR | isLF;
  const uint64_t skip = isLF & ((isCR << 1) | carry);
  return {v, isCR, ends, skip, ends & ~skip};
}

// What the mode makes of a chunk's line ends, from the masks of CR LF written: the LFs that
// write nothing (the second half of a CR LF, with CR LF or LF line ends), the line ends that
// write CR LF in place of themselves, and the CRs that write an LF. Kept line ends are
// characters like any other.
template <LineEndMode M>
struct ModeEnds {
  uint64_t skip, lone, toLf;
  ModeEnds(uint64_t isCR, uint64_t skipped, uint64_t crlfLone)
      : skip(M == LineEndMode::Keep ? 0 : skipped), lone(M == LineEndMode::CrLf ? crlfLone : 0),
        toLf(M == LineEndMode::Lf ? isCR : 0) {}
};

CS_AVX512 inline __m512i Lookup(const Table256& t, __m512i v) {
  const __m512i lo = _mm512_permutex2var_epi8(t.part[0], v, t.part[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t.part[2], v, t.part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi);
}

// Swaps the two bytes of each 16-bit lane.
CS_AVX512 inline __m512i SwapBytePairs(__m512i v) {
  const __m512i swap =
      _mm512_set_epi8(62, 63, 60, 61, 58, 59, 56, 57, 54, 55, 52, 53, 50, 51, 48, 49, 46, 47, 44, 45, 42, 43, 40, 41,
                      38, 39, 36, 37, 34, 35, 32, 33, 30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21, 18, 19, 16, 17,
                      14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  return _mm512_shuffle_epi8(v, swap);
}

// 64 ASCII bytes as 64 UTF-16 units, little- or big-endian.
CS_AVX512 inline void StoreAsUnits(uint8_t* d, __m512i v, bool big) {
  __m512i lo = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v));
  __m512i hi = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1));
  if (big) lo = SwapBytePairs(lo), hi = SwapBytePairs(hi);
  _mm512_storeu_si512(d, lo);
  _mm512_storeu_si512(d + 64, hi);
}

// Writes 16 UTF-16 units (native order, in 32-bit lanes): each in `keep`, and for each in `le`
// (a lone line end) a CR and an LF instead; swaps the bytes for big-endian output.
CS_AVX512 inline size_t PutUnits(__m512i u, uint32_t keep, uint32_t le, bool big, uint8_t* d) {
  u = _mm512_mask_mov_epi32(u, static_cast<__mmask16>(le), _mm512_set1_epi32('\r'));
  __m512i x = _mm512_or_si512(u, _mm512_set1_epi32(0x000A0000));
  if (big) x = SwapBytePairs(x);
  const uint32_t m = static_cast<uint32_t>(_pdep_u64(keep, 0x55555555u) | _pdep_u64(le, 0xAAAAAAAAu));
  _mm512_storeu_si512(d, _mm512_maskz_compress_epi16(m, x));
  return 2 * static_cast<size_t>(_mm_popcnt_u32(m));
}

// Writes 32 UTF-16 units (native order, 16-bit lanes): each input in `k1` as itself, and an
// LF after each in `le` (whose unit is made a CR); swaps the bytes for big-endian output.
CS_AVX512 inline size_t ExpandWords(__m512i w, uint32_t k1, uint32_t le, bool big, uint8_t* d) {
  if (k1 == 0xFFFFFFFFu && le == 0) {
    _mm512_storeu_si512(d, big ? SwapBytePairs(w) : w);
    return 64;
  }
  size_t n = 0;
  for (int h = 0; h < 2; ++h) {
    const __m512i u = _mm512_cvtepu16_epi32(h == 0 ? _mm512_castsi512_si256(w) : _mm512_extracti64x4_epi64(w, 1));
    n += PutUnits(u, (k1 >> (16 * h)) & 0xFFFF, (le >> (16 * h)) & 0xFFFF, big, d + n);
  }
  return n;
}

// ------------------------------------------------------------------------------------------
// Single-byte page to UTF-16: the low and high bytes of each byte's unit looked up apart.

template <LineEndMode M>
CS_AVX512 BlockResult SbcsToUtf16(const Block& b) {
  const SbcsTable& table = *b.fromTable;
  const bool big = b.to == Enc::Utf16BE;
  const Table256 low = MakeTable256([&](int x) { return table.toUnicode[x]; });
  const Table256 high = MakeTable256([&](int x) { return table.toUnicode[x] >> 8; });
  const __m512i cr = Splat8(table.crByte), lf = Splat8(table.lfByte), lfOut = Splat8('\n');
  Pass p(b);
  uint64_t carry = p.afterCR ? 1 : 0;
  for (; p.i + 64 <= p.n; p.i += 64) {
    const auto [v, isCR, ends, skip, le] = ScanPageChunk(p.src + p.i, cr, lf, carry);
    const ModeEnds<M> m(isCR, skip, le);
    __m512i lo = v, hi = _mm512_setzero_si512();
    if (!table.asciiIdentity || _mm512_movepi8_mask(v) != 0) {
      lo = Lookup(low, v);
      hi = Lookup(high, v);
    }
    lo = _mm512_mask_mov_epi8(lo, m.toLf, lfOut);
    for (int h = 0; h < 2; ++h) {
      const __m256i l = h == 0 ? _mm512_castsi512_si256(lo) : _mm512_extracti64x4_epi64(lo, 1);
      const __m256i u = h == 0 ? _mm512_castsi512_si256(hi) : _mm512_extracti64x4_epi64(hi, 1);
      const __m512i w = _mm512_or_si512(_mm512_cvtepu8_epi16(l), _mm512_slli_epi16(_mm512_cvtepu8_epi16(u), 8));
      p.d += ExpandWords(w, static_cast<uint32_t>(~m.skip >> (32 * h)), static_cast<uint32_t>(m.lone >> (32 * h)), big,
                         p.d);
    }
    carry = M == LineEndMode::Keep ? 0 : isCR >> 63;
    p.openLine = (ends >> 63) == 0;
  }
  p.afterCR = carry != 0;
  return p.Finish();
}

// ------------------------------------------------------------------------------------------
// UTF-16 to UTF-16: units copied as they are (a surrogate, paired or not, is itself), line
// ends made CR LF, bytes swapped when the orders differ.

template <LineEndMode M>
CS_AVX512 BlockResult Utf16ToUtf16(const Block& b) {
  const bool fromBig = b.from == Enc::Utf16BE, toBig = b.to == Enc::Utf16BE;
  const __m512i crW = _mm512_set1_epi16(0x000D), lfW = _mm512_set1_epi16(0x000A);
  Pass p(b);
  const uint8_t* const src = p.src;
  const size_t n = p.n;
  uint32_t carry = p.afterCR ? 1 : 0;
  // A high surrogate at the end of a block that is not the last is left for the next one, as
  // the reference leaves it: a chunk is taken only when a whole unit follows it.
  const size_t reserve = b.last ? 0 : 2;
  for (; p.i + 64 + reserve <= n; p.i += 64) {
    __m512i v = _mm512_loadu_si512(src + p.i);
    if (fromBig) v = SwapBytePairs(v);
    const uint32_t isCR = _mm512_cmpeq_epi16_mask(v, crW);
    const uint32_t isLF = _mm512_cmpeq_epi16_mask(v, lfW);
    const uint32_t ends = isCR | isLF;
    const uint32_t skip = isLF & ((isCR << 1) | carry);
    const ModeEnds<M> m(isCR, skip, ends & ~skip);
    v = _mm512_mask_mov_epi16(v, static_cast<__mmask32>(m.toLf), lfW);
    p.d += ExpandWords(v, static_cast<uint32_t>(~m.skip), static_cast<uint32_t>(m.lone), toBig, p.d);
    carry = M == LineEndMode::Keep ? 0 : isCR >> 31;
    p.openLine = (ends >> 31) == 0;
  }
  p.afterCR = carry != 0;
  return p.Finish();
}

// ------------------------------------------------------------------------------------------
// Single-byte page to UTF-8.

template <LineEndMode M>
CS_AVX512 BlockResult SbcsToUtf8(const Block& b) {
  const SbcsTable& table = *b.fromTable;
  Slots slots;
  MakeSlots(slots);
  const Table256 plane[3] = {MakeTable256([&](int x) { return table.utf8[x][0]; }),
                             MakeTable256([&](int x) { return table.utf8[x][1]; }),
                             MakeTable256([&](int x) { return table.utf8[x][2]; })};
  const __m512i cr = Splat8(table.crByte), lf = Splat8(table.lfByte);
  const __m512i crOut = Splat8('\r');
  const __m512i lfOut = Splat8('\n');
  const __m512i c0 = Splat8(0xC0);
  const __m512i e0 = Splat8(0xE0);
  const bool ascii = table.asciiIdentity;

  Pass p(b);
  uint64_t carry = p.afterCR ? 1 : 0;
  for (; p.i + 64 <= p.n; p.i += 64) {
    const auto [v, isCR, ends, skip, le] = ScanPageChunk(p.src + p.i, cr, lf, carry);
    const uint64_t high = _mm512_movepi8_mask(v);
    if (ascii && (high | (M == LineEndMode::Keep ? 0 : ends)) == 0) {
      _mm512_storeu_si512(p.d, v);
      p.d += 64;
      carry = 0;
      p.openLine = (ends >> 63) == 0;
      continue;
    }
    const ModeEnds<M> m(isCR, skip, le);
    const uint64_t k1 = ~m.skip;
    __m512i b1, b2, b3;
    uint64_t k2, k3;
    if (ascii && high == 0) {
      b1 = v;
      b2 = lfOut;
      b3 = lfOut;
      k2 = 0;
      k3 = 0;
    } else {
      b1 = Lookup(plane[0], v);
      b2 = Lookup(plane[1], v);
      b3 = Lookup(plane[2], v);
      k2 = _mm512_cmpge_epu8_mask(b1, c0);
      k3 = _mm512_cmpge_epu8_mask(b1, e0);
    }
    b1 = _mm512_mask_mov_epi8(b1, m.lone, crOut);
    b1 = _mm512_mask_mov_epi8(b1, m.toLf, lfOut);
    b2 = _mm512_mask_mov_epi8(b2, m.lone, lfOut);
    k2 = (k2 | m.lone) & ~m.skip;
    k3 &= ~m.skip;
    if (k3 == 0)
      p.d += ExpandPairs(slots, b1, b2, k1, k2, p.d);
    else
      p.d += ExpandTriples(slots, b1, b2, b3, k1, k2, k3, p.d);
    carry = M == LineEndMode::Keep ? 0 : isCR >> 63;
    p.openLine = (ends >> 63) == 0;
  }
  p.afterCR = carry != 0;
  return p.Finish();
}

// ------------------------------------------------------------------------------------------
// UTF-16 to UTF-8.

template <LineEndMode M>
CS_AVX512 BlockResult Utf16ToUtf8(const Block& b) {
  const bool little = b.from == Enc::Utf16LE;
  const __m512i swap =
      _mm512_set_epi8(62, 63, 60, 61, 58, 59, 56, 57, 54, 55, 52, 53, 50, 51, 48, 49, 46, 47, 44, 45, 42, 43, 40, 41,
                      38, 39, 36, 37, 34, 35, 32, 33, 30, 31, 28, 29, 26, 27, 24, 25, 22, 23, 20, 21, 18, 19, 16, 17,
                      14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  const __m512i crW = _mm512_set1_epi16(0x000D), lfW = _mm512_set1_epi16(0x000A);
  const __m512i crlfW = _mm512_set1_epi16(0x0A0D);
  const __m512i x80 = _mm512_set1_epi16(0x80), x800 = _mm512_set1_epi16(0x800);
  const __m512i xF800 = _mm512_set1_epi16(static_cast<short>(0xF800)),
                xD800 = _mm512_set1_epi16(static_cast<short>(0xD800));
  const __m512i x3F = _mm512_set1_epi16(0x3F), xC0 = _mm512_set1_epi16(0xC0);
  const __m512i d3F = _mm512_set1_epi32(0x3F), d80 = _mm512_set1_epi32(0x80), dC0 = _mm512_set1_epi32(0xC0);
  const __m512i dE0 = _mm512_set1_epi32(0xE0), dCrlf = _mm512_set1_epi32(0x0A0D), dLf = _mm512_set1_epi32(0x0A);

  Pass p(b);
  while (p.i + 64 <= p.n) {
    __m512i v = _mm512_loadu_si512(p.src + p.i);
    if (!little) v = _mm512_shuffle_epi8(v, swap);
    const uint32_t isCR = _mm512_cmpeq_epi16_mask(v, crW);
    const uint32_t isLF = _mm512_cmpeq_epi16_mask(v, lfW);
    const uint32_t ends = isCR | isLF;
    const uint32_t asciiMask = _mm512_cmplt_epu16_mask(v, x80);
    const uint32_t carry = p.afterCR ? 1 : 0;
    if (asciiMask == 0xFFFFFFFFu && (M == LineEndMode::Keep || ends == 0)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.d), _mm512_cvtepi16_epi8(v));
      p.Plain(64, 32);
      p.openLine = (ends >> 31) == 0;
      continue;
    }
    const uint32_t crlfSkip = isLF & ((isCR << 1) | carry);
    const ModeEnds<M> m(isCR, crlfSkip, ends & ~crlfSkip);
    const uint32_t skip = static_cast<uint32_t>(m.skip), le = static_cast<uint32_t>(m.lone),
                   toLf = static_cast<uint32_t>(m.toLf);
    const uint32_t small = _mm512_cmplt_epu16_mask(v, x800);
    if (small == 0xFFFFFFFFu) {
      // One or two bytes per unit: the two bytes of a 16-bit lane.
      const __m512i two = _mm512_or_si512(_mm512_srli_epi16(v, 6), xC0);
      const __m512i b1 = _mm512_mask_blend_epi16(asciiMask, two, v);
      const __m512i b2 = _mm512_or_si512(_mm512_and_si512(v, x3F), x80);
      __m512i w = _mm512_or_si512(b1, _mm512_slli_epi16(b2, 8));
      w = _mm512_mask_mov_epi16(w, le, crlfW);
      w = _mm512_mask_mov_epi16(w, toLf, lfW);
      const uint64_t k1 = ~skip & 0xFFFFFFFFu;
      const uint64_t k2 = (~asciiMask | le) & ~skip & 0xFFFFFFFFu;
      const uint64_t m = _pdep_u64(k1, 0x5555555555555555ull) | _pdep_u64(k2, 0xAAAAAAAAAAAAAAAAull);
      _mm512_storeu_si512(p.d, _mm512_maskz_compress_epi8(m, w));
      p.d += _mm_popcnt_u64(m);
    } else if (_mm512_cmpeq_epi16_mask(_mm512_and_si512(v, xF800), xD800) == 0) {
      // Up to three bytes per unit, in 32-bit lanes, sixteen units at a time.
      for (int h = 0; h < 2; ++h) {
        const __m512i u = _mm512_cvtepu16_epi32(h == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
        const uint32_t a = (asciiMask >> (16 * h)) & 0xFFFF;
        const uint32_t s2 = (small >> (16 * h)) & 0xFFFF;
        const uint32_t sk = (skip >> (16 * h)) & 0xFFFF;
        const uint32_t l = (le >> (16 * h)) & 0xFFFF;
        const __m512i low6 = _mm512_or_si512(_mm512_and_si512(u, d3F), d80);
        const __m512i mid6 = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 6), d3F), d80);
        // Lead bytes: ASCII as is, two-byte 0xC0 | u >> 6, three-byte 0xE0 | u >> 12.
        __m512i b1 = _mm512_or_si512(_mm512_srli_epi32(u, 12), dE0);
        b1 = _mm512_mask_mov_epi32(b1, static_cast<__mmask16>(s2), _mm512_or_si512(_mm512_srli_epi32(u, 6), dC0));
        b1 = _mm512_mask_mov_epi32(b1, static_cast<__mmask16>(a), u);
        // Second byte: the low six bits for two-byte units, the middle six for three-byte ones.
        const __m512i b2 = _mm512_mask_mov_epi32(mid6, static_cast<__mmask16>(s2), low6);
        __m512i w = _mm512_or_si512(b1, _mm512_or_si512(_mm512_slli_epi32(b2, 8), _mm512_slli_epi32(low6, 16)));
        w = _mm512_mask_mov_epi32(w, static_cast<__mmask16>(l), dCrlf);
        w = _mm512_mask_mov_epi32(w, static_cast<__mmask16>(toLf >> (16 * h)), dLf);
        const uint64_t k1 = ~sk & 0xFFFF;
        const uint64_t k2 = (~a | l) & ~sk & 0xFFFF;
        const uint64_t k3 = ~s2 & ~sk & 0xFFFF;
        const uint64_t m = _pdep_u64(k1, 0x1111111111111111ull) | _pdep_u64(k2, 0x2222222222222222ull) |
                           _pdep_u64(k3, 0x4444444444444444ull);
        _mm512_storeu_si512(p.d, _mm512_maskz_compress_epi8(m, w));
        p.d += _mm_popcnt_u64(m);
      }
    } else {
      // Surrogates: this stretch one character at a time (a pair may run past it).
      if (!p.Scalar(p.i + 64)) return p.Result();
      continue;
    }
    p.afterCR = M != LineEndMode::Keep && (isCR >> 31) != 0;
    p.openLine = (ends >> 31) == 0;
    p.i += 64;
  }
  return p.Finish();
}

// Writes the UTF-16 units of a checked chunk of UTF-8 without four-byte sequences: one unit
// for each input in `units` (ASCII as is, the character of a lead), CR LF for each in `le`.
CS_AVX512 inline size_t ExpandUnits(__m512i v, __m512i f1, __m512i f2, uint64_t lead2, uint64_t lead3, uint64_t units,
                                    uint64_t le, bool big, uint8_t* d) {
  alignas(64) uint8_t bytes[3][64];
  _mm512_store_si512(bytes[0], v);
  _mm512_store_si512(bytes[1], f1);
  _mm512_store_si512(bytes[2], f2);
  const __m512i x1F = _mm512_set1_epi32(0x1F), x0F = _mm512_set1_epi32(0x0F), x3F = _mm512_set1_epi32(0x3F);
  size_t n = 0;
  for (int q = 0; q < 4; ++q) {
    const uint32_t uq = static_cast<uint32_t>(units >> (16 * q)) & 0xFFFF;
    const uint32_t lq = static_cast<uint32_t>(le >> (16 * q)) & 0xFFFF;
    if ((uq | lq) == 0) continue;
    const auto load = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[k] + 16 * q)); };
    const __m512i u = _mm512_cvtepu8_epi32(load(0));
    const __m512i a = _mm512_and_si512(_mm512_cvtepu8_epi32(load(1)), x3F);
    const __m512i b = _mm512_and_si512(_mm512_cvtepu8_epi32(load(2)), x3F);
    const __m512i two = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(u, x1F), 6), a);
    const __m512i three =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(u, x0F), 12), _mm512_slli_epi32(a, 6)), b);
    __m512i unit = _mm512_mask_mov_epi32(u, static_cast<__mmask16>(lead2 >> (16 * q)), two);
    unit = _mm512_mask_mov_epi32(unit, static_cast<__mmask16>(lead3 >> (16 * q)), three);
    n += PutUnits(unit, uq, lq, big, d + n);
  }
  return n;
}

// ------------------------------------------------------------------------------------------
// UTF-8 to a single-byte page whose ASCII is itself, to itself and to UTF-16. A chunk is checked
// as a whole (every byte ASCII, a lead or the continuation its lead expects; the second-byte
// limits of E0, ED, F0 and F4) and ends before a sequence it would cut. For the page, Latin-1
// characters are looked up in the vector; rarer ones one by one in the page's table.

template <LineEndMode M>
CS_AVX512 BlockResult Utf8Fast(const Block& b) {
  const Enc to = b.to;
  const SbcsTable* table = b.toTable;
  Slots slots;
  MakeSlots(slots);
  // Own bytes only, 0 for a character the page replaces: a chunk with one goes through the
  // scalar reference, which writes and counts it.
  const bool latinInVector = table != nullptr;
  __m512i latin[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
  if (latinInVector) {
    alignas(64) uint8_t bytes[128];
    for (int c = 0; c < 128; ++c) {
      const uint16_t own = table->ownByte[0x80 + c];
      bytes[c] = own == SbcsTable::kNothing ? 0 : static_cast<uint8_t>(own);
    }
    latin[0] = _mm512_load_si512(bytes);
    latin[1] = _mm512_load_si512(bytes + 64);
  }
  const __m512i cr = Splat8('\r'), lf = Splat8('\n');
  const __m512i c2 = Splat8(0xC2), c3 = Splat8(0xC3), e0 = Splat8(0xE0), ed = Splat8(0xED), f0 = Splat8(0xF0),
                f4 = Splat8(0xF4);
  const __m512i xC0 = Splat8(0xC0), x80 = Splat8(0x80), x3F = Splat8(0x3F), x40 = Splat8(0x40);
  const __m512i x1D = Splat8(0x1D), x0F = Splat8(0x0F), x04 = Splat8(0x04);
  const __m512i xA0 = Splat8(0xA0), x9F = Splat8(0x9F), x90 = Splat8(0x90), x8F = Splat8(0x8F);
  alignas(64) uint8_t nextIdx[64];
  for (int j = 0; j < 64; ++j) nextIdx[j] = static_cast<uint8_t>(j < 63 ? j + 1 : 63);
  const __m512i next = _mm512_load_si512(nextIdx);
  alignas(64) uint8_t next2Idx[64];
  for (int j = 0; j < 64; ++j) next2Idx[j] = static_cast<uint8_t>(j < 62 ? j + 2 : 63);
  const __m512i next2 = _mm512_load_si512(next2Idx);
  const bool wide = to == Enc::Utf16LE || to == Enc::Utf16BE;
  const bool big = to == Enc::Utf16BE;

  Pass p(b);
  while (p.i + 64 <= p.n) {
    const __m512i v = _mm512_loadu_si512(p.src + p.i);
    const uint64_t high = _mm512_movepi8_mask(v);
    const uint64_t isCR = _mm512_cmpeq_epi8_mask(v, cr);
    const uint64_t isLF = _mm512_cmpeq_epi8_mask(v, lf);
    const uint64_t ends = isCR | isLF;
    if ((high | (M == LineEndMode::Keep ? 0 : ends)) == 0) {
      if (wide)
        StoreAsUnits(p.d, v, big);
      else
        _mm512_storeu_si512(p.d, v);
      p.Plain(64, wide ? 128 : 64);
      p.openLine = (ends >> 63) == 0;
      continue;
    }
    const uint64_t crlfSkip = isLF & ((isCR << 1) | (p.afterCR ? 1 : 0));
    const ModeEnds<M> m(isCR, crlfSkip, ends & ~crlfSkip);
    const uint64_t skip = m.skip;
    uint64_t range = kAll;
    size_t length = 64;
    uint64_t written = ~skip;  // inputs that write their (first) byte
    __m512i b1 = v, following = v;
    uint64_t lead2 = 0, lead3 = 0;
    if (high != 0) {
      lead2 = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, c2), x1D);
      lead3 = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, e0), x0F);
      uint64_t lead4 = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, f0), x04);
      const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, xC0), x80);
      const uint64_t cut =
          (lead2 & (uint64_t{1} << 63)) | (lead3 & (uint64_t{3} << 62)) | (lead4 & (uint64_t{7} << 61));
      if (cut != 0) {
        length = static_cast<size_t>(__builtin_ctzll(cut));
        range = (uint64_t{1} << length) - 1;
        lead2 &= range, lead3 &= range, lead4 &= range;
      }
      const uint64_t expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) | (lead4 << 2) | (lead4 << 3);
      const uint64_t leads = lead2 | lead3 | lead4;
      following = _mm512_permutexvar_epi8(next, v);
      const uint64_t outOfRange = (_mm512_cmpeq_epi8_mask(v, e0) & _mm512_cmplt_epu8_mask(following, xA0)) |
                                  (_mm512_cmpeq_epi8_mask(v, ed) & _mm512_cmpgt_epu8_mask(following, x9F)) |
                                  (_mm512_cmpeq_epi8_mask(v, f0) & _mm512_cmplt_epu8_mask(following, x90)) |
                                  (_mm512_cmpeq_epi8_mask(v, f4) & _mm512_cmpgt_epu8_mask(following, x8F));
      const bool valid = ((~high | leads | cont) & range) == range && (cont & range) == expected &&
                         (outOfRange & range) == 0 && length > 0 && !(wide && lead4 != 0);
      if (!valid) {
        // An error, a chunk that starts with a cut sequence, or a surrogate pair to write:
        // one character at a time.
        if (!p.Scalar(p.i + 64)) return p.Result();
        continue;
      }
      if (table != nullptr) {
        // One byte for each ASCII character and each lead; continuations write nothing.
        written &= ~high | leads;
        uint64_t inVector = 0;
        if (latinInVector) {
          inVector = (_mm512_cmpeq_epi8_mask(v, c2) | _mm512_cmpeq_epi8_mask(v, c3)) & range;
          __m512i idx = _mm512_and_si512(following, x3F);
          idx = _mm512_mask_mov_epi8(idx, _mm512_cmpeq_epi8_mask(v, c3), _mm512_or_si512(idx, x40));
          b1 = _mm512_mask_mov_epi8(b1, inVector, _mm512_permutex2var_epi8(latin[0], idx, latin[1]));
        }
        const uint64_t others = leads & ~inVector;
        if (others != 0) {
          alignas(64) uint8_t mapped[64];
          const uint8_t* chunk = p.src + p.i;
          for (uint64_t m = others; m != 0; m &= m - 1) {
            const int pos = __builtin_ctzll(m);
            const unsigned b = chunk[pos];
            uint16_t target = SbcsTable::kNothing;  // a supplementary character: one "?"
            if (b < 0xE0)
              target = table->ownByte[((b & 0x1F) << 6) | (chunk[pos + 1] & 0x3F)];
            else if (b < 0xF0)
              target = table->ownByte[((b & 0x0F) << 12) | ((chunk[pos + 1] & 0x3F) << 6) | (chunk[pos + 2] & 0x3F)];
            mapped[pos] = target == SbcsTable::kNothing ? 0 : static_cast<uint8_t>(target);
          }
          b1 = _mm512_mask_loadu_epi8(b1, others, mapped);
        }
        if ((_mm512_cmpeq_epi8_mask(b1, _mm512_setzero_si512()) & leads) != 0) {
          // A replaced character: the scalar reference writes and counts it.
          if (!p.Scalar(p.i + 64)) return p.Result();
          continue;
        }
      }
    }
    const uint64_t le = m.lone & range;
    if (wide) {
      const uint64_t units = (~high | lead2 | lead3) & ~skip & range;
      p.d += ExpandUnits(_mm512_mask_mov_epi8(v, m.toLf, lf), following, _mm512_permutexvar_epi8(next2, v), lead2,
                         lead3, units, le, big, p.d);
    } else {
      b1 = _mm512_mask_mov_epi8(b1, le, cr);
      b1 = _mm512_mask_mov_epi8(b1, m.toLf, lf);
      p.d += ExpandPairs(slots, b1, lf, written & range, le, p.d);
    }
    p.afterCR = M != LineEndMode::Keep && ((isCR >> (length - 1)) & 1) != 0;
    p.openLine = ((ends >> (length - 1)) & 1) == 0;
    p.i += length;
  }
  return p.Finish();
}

}  // namespace

namespace {

bool Avx512Transcode(const Block& b, BlockResult& result) {
  const bool fromUtf16 = b.from == Enc::Utf16LE || b.from == Enc::Utf16BE;
  const bool toUtf16 = b.to == Enc::Utf16LE || b.to == Enc::Utf16BE;
  BlockResult (*kernel)(const Block&) = nullptr;
  WithMode(b.lines.mode, [&](auto mode) {
    constexpr LineEndMode M = decltype(mode)::value;
    if (b.from == Enc::Sbcs && b.fromTable->byteLineEnds && (b.to == Enc::Utf8 || toUtf16))
      kernel = b.to == Enc::Utf8 ? SbcsToUtf8<M> : SbcsToUtf16<M>;
    else if (fromUtf16 && toUtf16)
      kernel = Utf16ToUtf16<M>;
    else if (fromUtf16 && b.to == Enc::Utf8)
      kernel = Utf16ToUtf8<M>;
    else if (b.from == Enc::Utf8 && (b.to != Enc::Sbcs || b.toTable->asciiIdentity))
      kernel = Utf8Fast<M>;
  });
  if (kernel == nullptr) return false;
  result = kernel(b);
  return true;
}

}  // namespace

const KernelSet kAvx512Kernels{util::SimdLevel::Avx512Vbmi, Avx512Transcode};

}  // namespace text::kernels

#else

#include "text/kernels/TranscodeScalar.h"

namespace text::kernels {

// Other processors have the scalar kernels only.
const KernelSet kAvx512Kernels{util::SimdLevel::Avx512Vbmi, [](const Block&, BlockResult&) { return false; }};

}  // namespace text::kernels

#endif
