// AVX2 block kernels from UTF-8 to a single-byte page, UTF-8 and UTF-16: 32 bytes checked at
// a time, page bytes looked up with vpshufb, bytes dropped and line ends widened through
// compaction tables.
#if defined(__x86_64__)
#include "text/kernels/avx2/Avx2Vectors.h"

#include <immintrin.h>

#include <cstdint>

namespace text::kernels {
namespace {

using namespace avx2;

// The bits of a 32-bit mask at the even positions of a 64-bit one.
inline uint64_t Spread(uint32_t x) {
  uint64_t v = x;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
  v = (v | (v << 2)) & 0x3333333333333333ull;
  v = (v | (v << 1)) & 0x5555555555555555ull;
  return v;
}

// A 32-bit mask as a vector of 0x00 / 0xFF bytes.
CS_AVX2 inline __m256i MaskToVector(uint32_t m) {
  const __m256i byteOfBit =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)), byteOfBit);
  const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
}

CS_AVX2 inline __m128i Half(__m256i x, int h) {
  return h == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1);
}

// True when no byte of the chunk breaks UTF-8 given the bytes before it in the chunk (which
// starts at a character's start): the byte-pair rules of Keiser and Lemire, three vpshufb
// lookups whose flags meet only for a fault, plus third and fourth bytes that must be
// continuations. A sequence cut by the chunk's end is not a fault here.
CS_AVX2 inline bool Utf8Sound(__m256i v) {
  // clang-format off
  constexpr uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                    kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                    kTwoConts = 1 << 7;
  constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
  alignas(32) static constexpr uint8_t kFirstHigh[32] = {
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  alignas(32) static constexpr uint8_t kFirstLow[32] = {
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
      kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge,
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
      kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge};
  constexpr uint8_t kCont8 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr uint8_t kCont9 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr uint8_t kContAB = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  alignas(32) static constexpr uint8_t kSecondHigh[32] = {
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kCont8, kCont9, kContAB, kContAB, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kCont8, kCont9, kContAB, kContAB, kTooShort, kTooShort, kTooShort, kTooShort};
  // clang-format on
  // The bytes 1, 2 and 3 places before each; before the chunk, as if ASCII.
  const __m256i before = _mm256_permute2x128_si256(v, v, 0x08);
  const __m256i prev1 = _mm256_alignr_epi8(v, before, 15);
  const __m256i prev2 = _mm256_alignr_epi8(v, before, 14);
  const __m256i prev3 = _mm256_alignr_epi8(v, before, 13);
  const __m256i nibble = Splat8(0x0F);
  const __m256i firstHigh =
      _mm256_shuffle_epi8(Load(kFirstHigh), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  const __m256i firstLow = _mm256_shuffle_epi8(Load(kFirstLow), _mm256_and_si256(prev1, nibble));
  const __m256i secondHigh = _mm256_shuffle_epi8(Load(kSecondHigh), _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i special = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
  // Third bytes (after E0-FF two places back) and fourth bytes (after F0-FF three back).
  const __m256i mustContinue = _mm256_and_si256(
      _mm256_or_si256(_mm256_subs_epu8(prev2, Splat8(0xE0 - 0x80)), _mm256_subs_epu8(prev3, Splat8(0xF0 - 0x80))),
      Splat8(0x80));
  const __m256i fault = _mm256_xor_si256(mustContinue, special);
  return _mm256_testz_si256(fault, fault) != 0;
}

// The page's own byte for the character whose lead is at p (in a checked chunk); kNothing
// when the page replaces it.
inline uint16_t PageByte(const SbcsTable& table, const uint8_t* p) {
  const unsigned b = p[0];
  if (b < 0xE0) return table.ownByte[((b & 0x1F) << 6) | (p[1] & 0x3F)];
  if (b < 0xF0) return table.ownByte[((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)];
  return SbcsTable::kNothing;  // a supplementary character: one "?"
}

// UTF-8 to a page whose ASCII is itself, to UTF-8 and to UTF-16. A chunk of 32 bytes is
// checked as a whole and ends before a sequence it would cut, and before a CR at its end so
// that a CR LF stays in one chunk. Each input writes its first byte (or unit) in place or
// nothing; a line end other than a CR LF in the chunk becomes CR LF. A chunk that is not
// sound (an error, or one that starts with a cut sequence) or needs a surrogate pair goes
// through the scalar reference, which finds the error's offset exactly. For the page,
// Latin-1, E2 80 punctuation, the euro sign and the page's own block of two-byte characters
// are looked up in the vector, rarer characters one by one in the page's table.
template <LineEndMode M, Enc To>
CS_AVX2 BlockResult FromUtf8(const Block& b) {
  const SbcsTable* table = b.toTable;
  constexpr bool page = To == Enc::Sbcs;
  constexpr bool wide = To == Enc::Utf16LE || To == Enc::Utf16BE;
  constexpr bool big = To == Enc::Utf16BE;
  // U+0080-U+00FF (leads C2, C3) as their difference from the same byte, which is most of
  // them in the Windows Latin pages.
  XorTable latin;
  // Every table gives 0 for a character the page replaces (no character has its own byte 0
  // there): a chunk with one goes through the scalar reference, which writes and counts it.
  const bool latinInVector = page;
  // U+2000-U+203F (E2 80 xx: dashes, typographic quotes) and the euro sign (E2 82 AC); 0 for
  // a character the page drops, so none may be written as a 0 byte.
  XorTable punctuation;
  bool punctuationInVector = page;
  __m256i euro = _mm256_setzero_si256();
  // Leads blockLead and blockLead + 1, with 0 for a character the page drops.
  XorTable block;
  bool blockInVector = false;
  __m256i blockLead = _mm256_setzero_si256();
  if constexpr (page) {
    uint8_t values[128];
    if (latinInVector) {
      for (int c = 0; c < 128; ++c) {
        const uint16_t own = table->ownByte[0x80 + c];
        values[c] = static_cast<uint8_t>((own == SbcsTable::kNothing ? 0 : own) ^ (0x80 + c));
      }
      MakeXorTable(values, 128, latin);
    }
    for (int c = 0; c <= 64; ++c) {
      const uint16_t b = table->ownByte[c < 64 ? 0x2000 + c : 0x20AC];
      punctuationInVector = punctuationInVector && b != 0;
      values[c] = b == SbcsTable::kNothing ? 0 : static_cast<uint8_t>(b);
    }
    if (punctuationInVector) MakeXorTable(values, 64, punctuation);
    euro = Splat8(values[64]);
    // The block of 128 two-byte characters above U+00FF that holds most of the page's upper
    // half: Latin Extended-A in 1250, Greek in 1253, Cyrillic in 1251 and so on.
    int count[16] = {};
    for (int b = 0x80; b < 0x100; ++b) {
      const char16_t c = table->toUnicode[b];
      if (c >= 0x100 && c < 0x800) ++count[c >> 7];
    }
    int best = 2;
    for (int m = 3; m < 16; ++m)
      if (count[m] > count[best]) best = m;
    if (count[best] >= 16) {
      bool usable = true;
      for (int c = 0; c < 128; ++c) {
        const uint16_t b = table->ownByte[128 * best + c];
        usable = usable && b != 0;
        values[c] = b == SbcsTable::kNothing ? 0 : static_cast<uint8_t>(b);
      }
      if (usable) {
        MakeXorTable(values, 128, block);
        blockLead = Splat8(0xC0 + 2 * best);
        blockInVector = true;
      }
    }
  }
  const __m256i cr = Splat8('\r'), lf = Splat8('\n');

  Pass p(b);
  // The two bytes after a chunk are read with it.
  while (p.i + 34 <= p.n) {
    const __m256i v = Load(p.src + p.i);
    const uint32_t high = Bits(v);
    const uint32_t isCR = Bits(_mm256_cmpeq_epi8(v, cr));
    const uint32_t isLF = Bits(_mm256_cmpeq_epi8(v, lf));
    const uint32_t ends = isCR | isLF;
    // Kept line ends are written as the bytes they are.
    if ((high | (M == LineEndMode::Keep ? 0 : ends)) == 0) {
      if constexpr (wide)
        StoreAsUnits<big>(p.d, v);
      else
        Store(p.d, v);
      p.Plain(32, wide ? 64 : 32);
      if constexpr (M == LineEndMode::Keep) p.openLine = (ends >> 31) == 0;
      continue;
    }
    uint32_t range = ~0u;
    unsigned length = 32;
    uint32_t keep = ~0u;  // inputs that write their first byte or unit
    __m256i b1 = v;
    __m256i following = v;
    if (high != 0) {
      // Every sequence in the chunk sound (any in the first 32 bytes, so that a cut one is
      // seen in the next chunk) and, for UTF-16, no four-byte sequence (a surrogate pair).
      bool valid = Utf8Sound(v);
      if constexpr (wide) {
        const __m256i atLeastF0 = _mm256_cmpeq_epi8(_mm256_max_epu8(v, Splat8(0xF0)), v);
        valid = valid && _mm256_testz_si256(atLeastF0, atLeastF0);
      }
      if (!valid) {
        if (!p.Scalar(p.i + 32)) return p.Result();
        continue;
      }
      // The chunk ends before a sequence it would cut.
      const uint8_t* const chunk = p.src + p.i;
      length = chunk[31] >= 0xC0 ? 31 : 32;
      length = chunk[30] >= 0xE0 ? 30 : length;
      length = chunk[29] >= 0xF0 ? 29 : length;
      range = length == 32 ? ~0u : (1u << length) - 1;
      // Signed: continuations are 0x80-0xBF, -128..-65.
      const uint32_t cont = Bits(_mm256_cmpgt_epi8(Splat8(0xC0), v));
      following = Load(chunk + 1);
      if constexpr (page) {
        // One byte for each ASCII character and each lead; continuations write nothing.
        keep = ~cont;
        const uint32_t leads = high & ~cont & range;
        uint32_t inVector = 0;
        if (latinInVector) {
          const __m256i isC3 = _mm256_cmpeq_epi8(v, Splat8(0xC3));
          const __m256i latinLead = _mm256_or_si256(_mm256_cmpeq_epi8(v, Splat8(0xC2)), isC3);
          inVector = Bits(latinLead) & range;
          if (inVector != 0) {
            const __m256i index =
                _mm256_or_si256(_mm256_and_si256(following, Splat8(0x3F)), _mm256_and_si256(isC3, Splat8(0x40)));
            const __m256i bytes = _mm256_xor_si256(Lookup(latin, index), _mm256_or_si256(index, Splat8(0x80)));
            b1 = _mm256_blendv_epi8(b1, bytes, latinLead);
          }
        }
        if (punctuationInVector) {
          // Taken every time: whether a chunk holds one is hard to foresee.
          const __m256i isE2 = _mm256_cmpeq_epi8(v, Splat8(0xE2));
          const __m256i third = Load(chunk + 2);
          const __m256i isEuro = _mm256_and_si256(_mm256_and_si256(isE2, _mm256_cmpeq_epi8(following, Splat8(0x82))),
                                                  _mm256_cmpeq_epi8(third, Splat8(0xAC)));
          const __m256i punct =
              _mm256_or_si256(_mm256_and_si256(isE2, _mm256_cmpeq_epi8(following, Splat8(0x80))), isEuro);
          const uint32_t punctBits = Bits(punct) & range;
          const __m256i bytes =
              _mm256_blendv_epi8(Lookup(punctuation, _mm256_and_si256(third, Splat8(0x3F))), euro, isEuro);
          b1 = _mm256_blendv_epi8(b1, bytes, punct);
          inVector |= punctBits;
        }
        if (blockInVector) {
          const __m256i inBlock = _mm256_cmpeq_epi8(_mm256_and_si256(v, Splat8(0xFE)), blockLead);
          const uint32_t blockBits = Bits(inBlock) & range;
          if (blockBits != 0) {
            // The lead's low bit chooses the half.
            const __m256i index = _mm256_or_si256(_mm256_and_si256(following, Splat8(0x3F)),
                                                  _mm256_and_si256(_mm256_slli_epi16(v, 6), Splat8(0x40)));
            const __m256i bytes = Lookup(block, index);
            b1 = _mm256_blendv_epi8(b1, bytes, inBlock);
            inVector |= blockBits;
          }
        }
        const uint32_t others = leads & ~inVector;
        if (others != 0) {
          alignas(32) uint8_t mapped[32];
          _mm256_store_si256(reinterpret_cast<__m256i*>(mapped), b1);
          for (uint32_t m = others; m != 0; m &= m - 1) {
            const int pos = __builtin_ctz(m);
            const uint16_t target = PageByte(*table, chunk + pos);
            mapped[pos] = target == SbcsTable::kNothing ? 0 : static_cast<uint8_t>(target);
          }
          b1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(mapped));
        }
        if ((Bits(_mm256_cmpeq_epi8(b1, _mm256_setzero_si256())) & leads) != 0) {
          // A replaced character: the scalar reference writes and counts it.
          if (!p.Scalar(p.i + 32)) return p.Result();
          continue;
        }
      } else if constexpr (wide) {
        keep = ~cont;
      }
    }
    uint32_t lone = 0;  // line ends that write CR LF in place of themselves
    uint32_t toLf = 0;  // CRs that write an LF
    if constexpr (M == LineEndMode::CrLf) {
      // A CR at the chunk's end waits for the next chunk, where its LF may be.
      if ((isCR >> (length - 1)) & 1) {
        --length;
        range >>= 1;
      }
      const uint32_t carrySkip = isLF & (p.afterCR ? 1u : 0u);
      // A line end other than a CR LF in the chunk writes its CR and an LF after it.
      lone = ((isCR & ~(isLF >> 1)) | (isLF & ~(isCR << 1) & ~carrySkip)) & range;
      keep &= range & ~carrySkip;
    } else if constexpr (M == LineEndMode::Lf) {
      // Each CR writes an LF, and the LF of a CR LF (its CR in the chunk or the one before)
      // nothing.
      toLf = isCR & range;
      keep &= range & ~(isLF & ((isCR << 1) | (p.afterCR ? 1u : 0u)));
    } else {
      keep &= range;
    }
    if constexpr (!wide) {
      if (toLf != 0) b1 = _mm256_blendv_epi8(b1, lf, MaskToVector(toLf));
      if (lone == 0) {
        if (keep == range) {
          Store(p.d, b1);
          p.d += length;
        } else {
          p.d = Compact32(b1, keep, p.d);
        }
      } else {
        b1 = _mm256_blendv_epi8(b1, cr, MaskToVector(lone));
        const __m256i lo = _mm256_unpacklo_epi8(b1, lf), hi = _mm256_unpackhi_epi8(b1, lf);
        const uint64_t m = Spread(keep) | (Spread(lone) << 1);
        p.d = Compact16(_mm256_castsi256_si128(lo), static_cast<unsigned>(m & 0xFFFF), p.d);
        p.d = Compact16(_mm256_castsi256_si128(hi), static_cast<unsigned>((m >> 16) & 0xFFFF), p.d);
        p.d = Compact16(_mm256_extracti128_si256(lo, 1), static_cast<unsigned>((m >> 32) & 0xFFFF), p.d);
        p.d = Compact16(_mm256_extracti128_si256(hi, 1), static_cast<unsigned>(m >> 48), p.d);
      }
    } else {
      // The unit of each input: ASCII as it is, the character of a two- or three-byte lead
      // (continuations give units that are not written).
      __m256i units[2];
      const __m256i x1F = _mm256_set1_epi16(0x1F), x0F = _mm256_set1_epi16(0x0F), x3F = _mm256_set1_epi16(0x3F);
      __m256i loneVector = _mm256_setzero_si256(), toLfVector = _mm256_setzero_si256();
      if (lone != 0) loneVector = MaskToVector(lone);
      if (toLf != 0) toLfVector = MaskToVector(toLf);
      const __m256i next2 = high != 0 ? Load(p.src + p.i + 2) : v;
      for (int h = 0; h < 2; ++h) {
        __m256i u = _mm256_cvtepu8_epi16(Half(v, h));
        if (high != 0) {
          const __m256i a = _mm256_and_si256(_mm256_cvtepu8_epi16(Half(following, h)), x3F);
          const __m256i b = _mm256_and_si256(_mm256_cvtepu8_epi16(Half(next2, h)), x3F);
          const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(u, x1F), 6), a);
          const __m256i three = _mm256_or_si256(
              _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(u, x0F), 12), _mm256_slli_epi16(a, 6)), b);
          const __m256i isTwo = _mm256_cmpgt_epi16(u, _mm256_set1_epi16(0xBF));
          const __m256i isThree = _mm256_cmpgt_epi16(u, _mm256_set1_epi16(0xDF));
          u = _mm256_blendv_epi8(_mm256_blendv_epi8(u, two, isTwo), three, isThree);
        }
        if (lone != 0) u = _mm256_blendv_epi8(u, _mm256_set1_epi16('\r'), _mm256_cvtepi8_epi16(Half(loneVector, h)));
        if (toLf != 0) u = _mm256_blendv_epi8(u, _mm256_set1_epi16('\n'), _mm256_cvtepi8_epi16(Half(toLfVector, h)));
        if constexpr (big) u = SwapBytePairs(u);
        units[h] = u;
      }
      if (lone == 0) {
        if (keep == range) {
          Store(p.d, units[0]);
          Store(p.d + 32, units[1]);
          p.d += 2 * length;
        } else {
          for (int h = 0; h < 2; ++h) {
            const uint32_t k = keep >> (16 * h);
            p.d = Compact16(_mm256_castsi256_si128(units[h]), Doubled(k), p.d);
            p.d = Compact16(_mm256_extracti128_si256(units[h], 1), Doubled(k >> 8), p.d);
          }
        }
      } else {
        const __m256i lfUnit = big ? _mm256_set1_epi16(0x0A00) : _mm256_set1_epi16(0x000A);
        const uint64_t m = Spread(keep) | (Spread(lone) << 1);
        for (int h = 0; h < 2; ++h) {
          const __m256i lo = _mm256_unpacklo_epi16(units[h], lfUnit), hi = _mm256_unpackhi_epi16(units[h], lfUnit);
          const uint64_t mh = m >> (32 * h);  // two bits for each of 16 inputs
          p.d = Compact16(_mm256_castsi256_si128(lo), Doubled(mh), p.d);
          p.d = Compact16(_mm256_castsi256_si128(hi), Doubled(mh >> 8), p.d);
          p.d = Compact16(_mm256_extracti128_si256(lo, 1), Doubled(mh >> 16), p.d);
          p.d = Compact16(_mm256_extracti128_si256(hi, 1), Doubled(mh >> 24), p.d);
        }
      }
    }
    p.afterCR = M != LineEndMode::Keep && ((isCR >> (length - 1)) & 1) != 0;
    p.openLine = ((ends >> (length - 1)) & 1) == 0;
    p.i += length;
  }
  return p.Finish();
}

}  // namespace

bool Avx2FromUtf8(const Block& b, BlockResult& result) {
  if (b.from != Enc::Utf8 || (b.to == Enc::Sbcs && !b.toTable->asciiIdentity)) return false;
  result = WithMode(b.lines.mode, [&](auto mode) {
    constexpr LineEndMode M = decltype(mode)::value;
    switch (b.to) {
      case Enc::Sbcs: return FromUtf8<M, Enc::Sbcs>(b);
      case Enc::Utf8: return FromUtf8<M, Enc::Utf8>(b);
      case Enc::Utf16LE: return FromUtf8<M, Enc::Utf16LE>(b);
      case Enc::Utf16BE: break;
    }
    return FromUtf8<M, Enc::Utf16BE>(b);
  });
  return true;
}

}  // namespace text::kernels

#endif
