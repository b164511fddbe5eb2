// AVX2 block kernels from UTF-16 to UTF-8, to UTF-16 and to a single-byte page: sixteen units
// at a time, the bytes of each unit placed with vpshufb masks from small tables indexed by
// per-unit length bits (a page's bytes gathered from its table). A chunk with a surrogate
// goes through the scalar reference.
#if defined(__x86_64__)
#include "text/kernels/avx2/Avx2Vectors.h"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace text::kernels {
namespace {

using namespace avx2;

// Line ends in a chunk: each unit of a CR LF pair inside the chunk writes itself, so that the
// pair stays CR LF and no unit writes nothing; a lone CR or LF writes CR LF. A CR in the
// chunk's last unit counts as lone, and the LF that may follow it is dropped before the next
// chunk, as a chunk never starts with the second half of a pair. For LF line ends the chunk
// is written so and its CRs dropped; line ends kept are units like any other.

struct alignas(16) Shuffle {
  uint8_t index[16];
};

constexpr uint8_t kNone = 0x80;  // a vpshufb index that writes 0

// vpshufb masks that write, of each lane of `width` bytes, its first `count(m, j)` bytes, in
// order; m is the table index, j the lane.
template <size_t N, class Count>
constexpr std::array<Shuffle, N> MakeShuffles(unsigned width, Count count) {
  std::array<Shuffle, N> table{};
  for (unsigned m = 0; m < N; ++m) {
    unsigned k = 0;
    for (unsigned j = 0; j < 16 / width; ++j)
      for (unsigned b = 0; b < count(m, j); ++b) table[m].index[k++] = static_cast<uint8_t>(width * j + b);
    while (k < 16) table[m].index[k++] = kNone;
  }
  return table;
}

// Eight 16-bit lanes of [first byte, second byte] -> their bytes; bit j: unit j writes one.
constexpr auto kOneOrTwo = MakeShuffles<256>(2, [](unsigned m, unsigned j) { return ((m >> j) & 1) != 0 ? 1u : 2u; });
// Four 32-bit lanes of [first, second, third byte, 0] -> their bytes; bits 2j, 2j+1: unit j
// writes two or more, three.
constexpr auto kUpToThree = MakeShuffles<256>(4, [](unsigned m, unsigned j) {
  const unsigned code = (m >> (2 * j)) & 3;
  return code == 0 ? 1u : code == 3 ? 3u : 2u;
});
// Four 32-bit lanes of [unit, LF] -> unit j, and the LF after it when bit j is set.
constexpr auto kUnitAndLf = MakeShuffles<16>(4, [](unsigned m, unsigned j) { return ((m >> j) & 1) != 0 ? 4u : 2u; });

CS_AVX2 inline __m128i Row(const Shuffle& row) { return avx2::Row(row.index); }

template <bool Big>
inline unsigned UnitAt(const uint8_t* p) {
  return Big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
}

// Steps to the next chunk of 16 units, after the LF of a CR LF the chunk before ended in
// (its CR LF is written), and loads it, in the processor's byte order when `native`. False
// at the end of the whole chunks (`reserve`: the bytes that must follow them).
template <bool Big, bool native = true>
[[gnu::always_inline]] CS_AVX2 inline bool NextUnits(Pass& p, __m256i& v, size_t reserve = 0) {
  if (p.i + 32 + reserve > p.n) return false;
  if (p.SkipLfAfterCr([&] { return UnitAt<Big>(p.src + p.i) == '\n'; }, 2) && p.i + 32 + reserve > p.n) return false;
  v = Load(p.src + p.i);
  if constexpr (Big && native) v = SwapBytePairs(v);
  return true;
}

// The lanes of `isCR` / `isLF` (16-bit masks) that are a line end of their own: a CR not
// followed by an LF in the chunk, an LF not preceded by a CR in it.
CS_AVX2 inline __m256i LoneLineEnds(__m256i isCR, __m256i isLF) {
  const __m256i prevCR = _mm256_alignr_epi8(isCR, _mm256_permute2x128_si256(isCR, isCR, 0x08), 14);
  const __m256i nextLF = _mm256_alignr_epi8(_mm256_permute2x128_si256(isLF, isLF, 0x81), isLF, 2);
  return _mm256_or_si256(_mm256_andnot_si256(nextLF, isCR), _mm256_andnot_si256(prevCR, isLF));
}

// ------------------------------------------------------------------------------------------
// UTF-16 to UTF-8.

template <LineEndMode M, bool Big>
CS_AVX2 BlockResult Utf16ToUtf8(const Block& b) {
  __m256i crW = Splat16('\r'), lfW = Splat16('\n'), crlfW = Splat16(0x0A0D);
  __m256i xFF80 = Splat16(0xFF80), xF800 = Splat16(0xF800), xD800 = Splat16(0xD800);
  __m256i x3F = Splat16(0x3F), x80 = Splat16(0x80), x3F00 = Splat16(0x3F00);
  __m256i two = Splat16(0x80C0), three = Splat16(0x80E0);
  Materialize(crW, lfW, crlfW, xFF80, xF800, xD800, x3F, x80, x3F00, two, three);

  Pass p(b);
  for (;;) {
    __m256i v;
    if (!NextUnits<Big>(p, v)) break;
    const __m256i isCR = _mm256_cmpeq_epi16(v, crW), isLF = _mm256_cmpeq_epi16(v, lfW);
    const __m256i ends = _mm256_or_si256(isCR, isLF);
    const __m256i nonAscii = _mm256_and_si256(v, xFF80);
    const __m256i rare = M == LineEndMode::Keep ? nonAscii : _mm256_or_si256(nonAscii, ends);
    if (_mm256_testz_si256(rare, rare)) {
      const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
      Store16(p.d, packed);
      p.Plain(32, 16);
      if constexpr (M == LineEndMode::Keep) p.openLine = (Bits(ends) >> 31) == 0;
      continue;
    }
    const __m256i ascii = _mm256_cmpeq_epi16(nonAscii, _mm256_setzero_si256());
    const __m256i lone = M == LineEndMode::Keep ? _mm256_setzero_si256() : LoneLineEnds(isCR, isLF);
    uint8_t* const start = p.d;
    const __m256i one = _mm256_andnot_si256(lone, ascii);  // units writing one byte
    const __m256i high = _mm256_and_si256(v, xF800);
    if (_mm256_testz_si256(high, high)) {
      // One or two bytes per unit, [first, second] in each 16-bit lane.
      __m256i w = _mm256_or_si256(
          _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_and_si256(_mm256_slli_epi16(v, 8), x3F00)), two);
      w = _mm256_blendv_epi8(w, v, ascii);
      w = _mm256_blendv_epi8(w, crlfW, lone);
      const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(one, one)));
      const unsigned m0 = mask & 0xFF, m1 = (mask >> 16) & 0xFF;
      Store16(p.d, _mm_shuffle_epi8(_mm256_castsi256_si128(w), Row(kOneOrTwo[m0])));
      p.d += 16 - Ones(m0);
      Store16(p.d, _mm_shuffle_epi8(_mm256_extracti128_si256(w, 1), Row(kOneOrTwo[m1])));
      p.d += 16 - Ones(m1);
    } else if (const __m256i surrogate = _mm256_cmpeq_epi16(high, xD800); _mm256_testz_si256(surrogate, surrogate)) {
      // Up to three bytes per unit: [first, second] in one 16-bit lane, the third in another,
      // interleaved into 32-bit lanes of four units each.
      const __m256i small = _mm256_cmpeq_epi16(high, _mm256_setzero_si256());
      const __m256i w2 = _mm256_or_si256(
          _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_and_si256(_mm256_slli_epi16(v, 8), x3F00)), two);
      const __m256i w3 = _mm256_or_si256(
          _mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_and_si256(_mm256_slli_epi16(v, 2), x3F00)), three);
      __m256i w = _mm256_blendv_epi8(w3, w2, small);
      w = _mm256_blendv_epi8(w, v, ascii);
      w = _mm256_blendv_epi8(w, crlfW, lone);
      const __m256i third = _mm256_or_si256(_mm256_and_si256(v, x3F), x80);
      const __m256i q0 = _mm256_unpacklo_epi16(w, third);  // units 0-3 | 8-11
      const __m256i q1 = _mm256_unpackhi_epi16(w, third);  // units 4-7 | 12-15
      const unsigned mask = ~((static_cast<unsigned>(_mm256_movemask_epi8(one)) & 0x55555555u) |
                              (static_cast<unsigned>(_mm256_movemask_epi8(small)) & 0xAAAAAAAAu));
      const unsigned m0 = mask & 0xFF, m1 = (mask >> 8) & 0xFF, m2 = (mask >> 16) & 0xFF, m3 = mask >> 24;
      Store16(p.d, _mm_shuffle_epi8(_mm256_castsi256_si128(q0), Row(kUpToThree[m0])));
      p.d += 4 + Ones(m0);
      Store16(p.d, _mm_shuffle_epi8(_mm256_castsi256_si128(q1), Row(kUpToThree[m1])));
      p.d += 4 + Ones(m1);
      Store16(p.d, _mm_shuffle_epi8(_mm256_extracti128_si256(q0, 1), Row(kUpToThree[m2])));
      p.d += 4 + Ones(m2);
      Store16(p.d, _mm_shuffle_epi8(_mm256_extracti128_si256(q1, 1), Row(kUpToThree[m3])));
      p.d += 4 + Ones(m3);
    } else {
      // Surrogates: this stretch one character at a time (a pair may run past it).
      if (!p.Scalar(p.i + 32)) return p.Result();
      continue;
    }
    if constexpr (M == LineEndMode::Lf)
      if (!_mm256_testz_si256(ends, ends)) p.d = DropCarriageReturns<false>(start, p.d, Splat8('\r'));
    const unsigned lastUnit = UnitAt<Big>(p.src + p.i + 30);
    p.afterCR = M != LineEndMode::Keep && lastUnit == '\r';
    p.openLine = lastUnit != '\r' && lastUnit != '\n';
    p.i += 32;
  }
  return p.Finish();
}

// ------------------------------------------------------------------------------------------
// UTF-16 to UTF-16: units copied as they are (a surrogate, paired or not, is itself), line
// ends made CR LF, bytes swapped when the orders differ.

template <LineEndMode M, bool FromBig, bool ToBig>
CS_AVX2 BlockResult Utf16ToUtf16(const Block& b) {
  // Units compared in the input's order, written in the output's.
  __m256i crIn = Splat16(FromBig ? 0x0D00 : 0x000D), lfIn = Splat16(FromBig ? 0x0A00 : 0x000A);
  __m256i crOut = Splat16(ToBig ? 0x0D00 : 0x000D), lfOut = Splat16(ToBig ? 0x0A00 : 0x000A);
  Materialize(crIn, lfIn, crOut, lfOut);

  Pass p(b);
  // A high surrogate at the end of a block that is not the last is left for the next one, as
  // the reference leaves it: a chunk is taken only when a whole unit follows it.
  const size_t reserve = b.last ? 0 : 2;
  for (;;) {
    __m256i v;
    if (!NextUnits<FromBig, false>(p, v, reserve)) break;
    const __m256i isCR = _mm256_cmpeq_epi16(v, crIn), isLF = _mm256_cmpeq_epi16(v, lfIn);
    const unsigned cr = static_cast<unsigned>(_mm256_movemask_epi8(isCR));
    const unsigned lf = static_cast<unsigned>(_mm256_movemask_epi8(isLF));
    if constexpr (FromBig != ToBig) v = SwapBytePairs(v);
    uint8_t* const start = p.d;
    if (M == LineEndMode::Keep || ((cr & ~(lf >> 2)) | (lf & ~(cr << 2))) == 0) {
      Store(p.d, v);
      p.d += 32;
    } else {
      // Lone line ends: the unit made a CR and followed by an LF.
      const __m256i lone = LoneLineEnds(isCR, isLF);
      v = _mm256_blendv_epi8(v, crOut, lone);
      const __m256i q0 = _mm256_unpacklo_epi16(v, lfOut);  // units 0-3 | 8-11
      const __m256i q1 = _mm256_unpackhi_epi16(v, lfOut);  // units 4-7 | 12-15
      const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(lone, lone)));
      const unsigned m0 = mask & 0xF, m1 = (mask >> 4) & 0xF, m2 = (mask >> 16) & 0xF, m3 = (mask >> 20) & 0xF;
      Store16(p.d, _mm_shuffle_epi8(_mm256_castsi256_si128(q0), Row(kUnitAndLf[m0])));
      p.d += 8 + 2 * Ones(m0);
      Store16(p.d, _mm_shuffle_epi8(_mm256_castsi256_si128(q1), Row(kUnitAndLf[m1])));
      p.d += 8 + 2 * Ones(m1);
      Store16(p.d, _mm_shuffle_epi8(_mm256_extracti128_si256(q0, 1), Row(kUnitAndLf[m2])));
      p.d += 8 + 2 * Ones(m2);
      Store16(p.d, _mm_shuffle_epi8(_mm256_extracti128_si256(q1, 1), Row(kUnitAndLf[m3])));
      p.d += 8 + 2 * Ones(m3);
    }
    if constexpr (M == LineEndMode::Lf)
      if ((cr | lf) != 0) p.d = DropCarriageReturns<true>(start, p.d, crOut);
    p.afterCR = M != LineEndMode::Keep && (cr >> 31) != 0;
    p.openLine = ((cr | lf) >> 31) == 0;
    p.i += 32;
  }
  return p.Finish();
}

// ------------------------------------------------------------------------------------------
// UTF-16 to a single-byte page: each unit's byte gathered from the page's table (plain ASCII
// packed as it is when the page writes ASCII as itself). A chunk with a surrogate or with a
// character the page replaces goes through the scalar reference, which writes and counts it.

template <LineEndMode M, bool Big>
CS_AVX2 BlockResult Utf16ToSbcs(const Block& b) {
  const SbcsTable& table = *b.toTable;
  __m256i crW = Splat16('\r'), lfW = Splat16('\n');
  const __m256i crlfOut = Splat16(table.fromUnicode[u'\r'] | (table.fromUnicode[u'\n'] << 8));
  const __m256i lfOut = Splat8(table.fromUnicode[u'\n']);
  __m256i xFF80 = Splat16(0xFF80), xF800 = Splat16(0xF800), xD800 = Splat16(0xD800),
          nothing = Splat16(SbcsTable::kNothing);
  __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
  Materialize(crW, lfW, xFF80, xF800, xD800, nothing, lowHalf);
  // Each unit's byte is gathered as 32 bits at its entry: the read at the last unit takes the
  // two bytes after the array, which must still be the table's own.
  // Own bytes only: a replaced character reads kNothing and sends its chunk to the scalar
  // reference.
  static_assert(offsetof(SbcsTable, ownByte) + sizeof(SbcsTable::ownByte) + 2 <= sizeof(SbcsTable),
                "the gather in Utf16ToSbcs reads 2 bytes past ownByte");
  const auto* bytesOf = reinterpret_cast<const int*>(table.ownByte);
  const bool asciiIdentity = table.asciiIdentity;

  Pass p(b);
  for (;;) {
    __m256i v;
    if (!NextUnits<Big>(p, v)) break;
    const __m256i isCR = _mm256_cmpeq_epi16(v, crW), isLF = _mm256_cmpeq_epi16(v, lfW);
    const unsigned cr = static_cast<unsigned>(_mm256_movemask_epi8(isCR));
    const unsigned lf = static_cast<unsigned>(_mm256_movemask_epi8(isLF));
    const __m256i nonAscii = _mm256_and_si256(v, xFF80);
    __m256i w = v;  // each unit's byte in its 16-bit lane
    if (!asciiIdentity || !_mm256_testz_si256(nonAscii, nonAscii)) {
      const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(v, xF800), xD800);
      bool scalar = !_mm256_testz_si256(surrogate, surrogate);
      if (!scalar) {
        const __m256i g0 = _mm256_i32gather_epi32(bytesOf, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), 2);
        const __m256i g1 = _mm256_i32gather_epi32(bytesOf, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), 2);
        w = _mm256_packus_epi32(_mm256_and_si256(g0, lowHalf), _mm256_and_si256(g1, lowHalf));
        w = _mm256_permute4x64_epi64(w, 0xD8);
        const __m256i dropped = _mm256_cmpeq_epi16(w, nothing);
        scalar = !_mm256_testz_si256(dropped, dropped);
      }
      if (scalar) {
        if (!p.Scalar(p.i + 32)) return p.Result();
        continue;
      }
    }
    const bool plain = M == LineEndMode::Keep ||
                       (M == LineEndMode::Lf ? (cr | lf) == 0 : ((cr & ~(lf >> 2)) | (lf & ~(cr << 2))) == 0);
    if (plain) {
      Store16(p.d, _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
      p.d += 16;
    } else if (M == LineEndMode::Lf) {
      // Each CR writes the page's LF, and the LF of a CR LF in the chunk nothing (one after the
      // chunk before's CR was skipped before this chunk was loaded).
      __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
      const __m128i crBytes = _mm_packs_epi16(_mm256_castsi256_si128(isCR), _mm256_extracti128_si256(isCR, 1));
      bytes = _mm_blendv_epi8(bytes, _mm256_castsi256_si128(lfOut), crBytes);
      const unsigned crUnits = _pext_u32(cr, 0x55555555u), lfUnits = _pext_u32(lf, 0x55555555u);
      p.d = Compact16(bytes, ~(lfUnits & (crUnits << 1)) & 0xFFFF, p.d);
    } else {
      const __m256i lone = LoneLineEnds(isCR, isLF);
      w = _mm256_blendv_epi8(w, crlfOut, lone);
      const unsigned mask = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(lone, lone)));
      const unsigned m0 = mask & 0xFF, m1 = (mask >> 16) & 0xFF;
      Store16(p.d, _mm_shuffle_epi8(_mm256_castsi256_si128(w), Row(kOneOrTwo[m0])));
      p.d += 16 - Ones(m0);
      Store16(p.d, _mm_shuffle_epi8(_mm256_extracti128_si256(w, 1), Row(kOneOrTwo[m1])));
      p.d += 16 - Ones(m1);
    }
    p.afterCR = M != LineEndMode::Keep && (cr >> 31) != 0;
    p.openLine = ((cr | lf) >> 31) == 0;
    p.i += 32;
  }
  return p.Finish();
}

}  // namespace

bool Avx2FromUtf16(const Block& b, BlockResult& result) {
  const bool fromBig = b.from == Enc::Utf16BE;
  // A line end is written as the page's CR and LF bytes, which the vector takes as given.
  if (b.to == Enc::Sbcs &&
      (b.toTable->fromUnicode[u'\r'] == SbcsTable::kNothing || b.toTable->fromUnicode[u'\n'] == SbcsTable::kNothing))
    return false;
  result = WithMode(b.lines.mode, [&](auto mode) {
    constexpr LineEndMode M = decltype(mode)::value;
    switch (b.to) {
      case Enc::Sbcs: return fromBig ? Utf16ToSbcs<M, true>(b) : Utf16ToSbcs<M, false>(b);
      case Enc::Utf8: return fromBig ? Utf16ToUtf8<M, true>(b) : Utf16ToUtf8<M, false>(b);
      case Enc::Utf16LE: return fromBig ? Utf16ToUtf16<M, true, false>(b) : Utf16ToUtf16<M, false, false>(b);
      case Enc::Utf16BE: break;
    }
    return fromBig ? Utf16ToUtf16<M, true, true>(b) : Utf16ToUtf16<M, false, true>(b);
  });
  return true;
}

}  // namespace text::kernels

#endif
