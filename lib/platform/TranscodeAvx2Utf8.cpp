// AVX2 block kernels from UTF-8 to a single-byte page, UTF-8 and UTF-16: 32 bytes checked at
// a time, bytes dropped and line ends widened with vpshufb compaction tables.
#include "platform/TranscodeAvx2.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

namespace platform::kernels {
namespace {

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

alignas(64) constexpr Compaction kCompaction = MakeCompaction();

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

alignas(64) constexpr Doubling kDoubling = MakeDoubling();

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
  _mm_storeh_pd(reinterpret_cast<double*>(d), _mm_castsi128_pd(y));
  return d + __builtin_popcount(m1);
}

CS_AVX2 inline uint8_t* Compact32(__m256i x, uint32_t mask, uint8_t* d) {
  d = Compact16(_mm256_castsi256_si128(x), mask & 0xFFFF, d);
  return Compact16(_mm256_extracti128_si256(x, 1), mask >> 16, d);
}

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
  const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(m)),
                                             _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                                                              2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
}

CS_AVX2 inline __m256i Byte(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }

CS_AVX2 inline __m128i Half(__m256i x, int h) {
  return h == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1);
}

CS_AVX2 inline uint32_t Bits(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

// The 128 bytes of U+0080-U+00FF in a page, as eight vpshufb tables each XOR-ed with the one
// before: looking up index - 16k in each (a negative index gives 0) and XOR-ing the results
// leaves the entry of the index's own table.
struct Latin1 {
  __m256i part[8];
};

CS_AVX2 inline void MakeLatin1(const SbcsTable& table, Latin1& t) {
  alignas(32) uint8_t bytes[16];
  uint8_t before[16] = {};
  for (int k = 0; k < 8; ++k) {
    for (int j = 0; j < 16; ++j) {
      const auto b = static_cast<uint8_t>(table.fromUnicode[0x80 + 16 * k + j]);
      bytes[j] = static_cast<uint8_t>(b ^ before[j]);
      before[j] = b;
    }
    t.part[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
}

CS_AVX2 inline __m256i Lookup(const Latin1& t, __m256i index) {
  __m256i r = _mm256_shuffle_epi8(t.part[0], index);
  for (int k = 1; k < 8; ++k) {
    index = _mm256_sub_epi8(index, Byte(16));
    r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t.part[k], index));
  }
  return r;
}

// The page's byte for the character whose lead is at p (in a checked chunk); kNothing when
// the page writes nothing for it.
inline uint16_t PageByte(const SbcsTable& table, const uint8_t* p) {
  const unsigned b = p[0];
  if (b < 0xE0) return table.fromUnicode[((b & 0x1F) << 6) | (p[1] & 0x3F)];
  if (b < 0xF0) return table.fromUnicode[((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)];
  return table.question;  // a supplementary character
}

// UTF-8 to a page whose ASCII is itself, to UTF-8 and to UTF-16. A chunk is checked as a
// whole (every byte ASCII, a lead or the continuation its lead expects; the second-byte
// limits of E0, ED, F0 and F4) and ends before a sequence it would cut, and before a CR at
// its end so that a CR LF stays in one chunk. Each input writes its first byte (or unit) in
// place or nothing; a line end other than a CR LF in the chunk becomes CR LF. Other chunks
// (an error, a chunk that starts with a cut sequence, a surrogate pair to write) go through
// the scalar reference.
template <Enc To>
CS_AVX2 BlockResult FromUtf8(const SbcsTable* table, std::string_view in, bool last, LineEnds& lines, uint8_t* out) {
  constexpr bool page = To == Enc::Sbcs;
  constexpr bool wide = To == Enc::Utf16LE || To == Enc::Utf16BE;
  constexpr bool big = To == Enc::Utf16BE;
  Latin1 latin;
  const bool latinInVector = page && table->latin1Bytes;
  if (latinInVector) MakeLatin1(*table, latin);
  const __m256i cr = Byte('\r'), lf = Byte('\n');
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                        9, 8, 11, 10, 13, 12, 15, 14);

  const auto* src = reinterpret_cast<const uint8_t*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  uint8_t* d = out;
  bool afterCR = lines.afterCR, openLine = lines.openLine;
  // The two bytes after a chunk are read with it.
  while (i + 34 <= n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const uint32_t high = Bits(v);
    const uint32_t isCR = Bits(_mm256_cmpeq_epi8(v, cr));
    const uint32_t isLF = Bits(_mm256_cmpeq_epi8(v, lf));
    const uint32_t ends = isCR | isLF;
    if ((high | ends) == 0) {
      if constexpr (wide) {
        __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
        __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
        if constexpr (big) lo = _mm256_slli_epi16(lo, 8), hi = _mm256_slli_epi16(hi, 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), hi);
        d += 64;
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
        d += 32;
      }
      i += 32;
      afterCR = false;
      openLine = true;
      continue;
    }
    uint32_t range = ~0u;
    unsigned length = 32;
    uint32_t keep = ~0u;  // inputs that write their first byte or unit
    __m256i b1 = v;
    __m256i following = v;
    if (high != 0) {
      // Signed compares: 0xC0 is -64, 0xC2 -62, 0xE0 -32, 0xF0 -16, 0xF5 -11.
      const uint32_t geC0 = Bits(_mm256_cmpgt_epi8(v, Byte(0xBF))) & high;
      const uint32_t geC2 = Bits(_mm256_cmpgt_epi8(v, Byte(0xC1))) & high;
      const uint32_t geE0 = Bits(_mm256_cmpgt_epi8(v, Byte(0xDF))) & high;
      const uint32_t geF0 = Bits(_mm256_cmpgt_epi8(v, Byte(0xEF))) & high;
      const uint32_t geF5 = Bits(_mm256_cmpgt_epi8(v, Byte(0xF4))) & high;
      const uint32_t cont = high & ~geC0;
      uint32_t lead2 = geC2 & ~geE0, lead3 = geE0 & ~geF0, lead4 = geF0 & ~geF5;
      const uint32_t cut = (lead2 & (1u << 31)) | (lead3 & (3u << 30)) | (lead4 & (7u << 29));
      if (cut != 0) {
        length = static_cast<unsigned>(__builtin_ctz(cut));
        range = (1u << length) - 1;
        lead2 &= range, lead3 &= range, lead4 &= range;
      }
      const uint32_t expected = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | (lead4 << 1) | (lead4 << 2) | (lead4 << 3);
      const uint32_t leads = lead2 | lead3 | lead4;
      uint32_t outOfRange = 0;
      following = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 1));
      if ((lead3 | lead4) != 0) {
        // Signed again: continuations are -128..-65; 0xA0 is -96, 0x9F -97, 0x90 -112, 0x8F -113.
        const __m256i bad = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v, Byte(0xE0)), _mm256_cmpgt_epi8(Byte(0xA0), following)),
                            _mm256_and_si256(_mm256_cmpeq_epi8(v, Byte(0xED)), _mm256_cmpgt_epi8(following, Byte(0x9F)))),
            _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(v, Byte(0xF0)), _mm256_cmpgt_epi8(Byte(0x90), following)),
                            _mm256_and_si256(_mm256_cmpeq_epi8(v, Byte(0xF4)), _mm256_cmpgt_epi8(following, Byte(0x8F)))));
        outOfRange = Bits(bad);
      }
      const bool valid = ((~high | leads | cont) & range) == range && (cont & range) == expected &&
                         (outOfRange & range) == 0 && length > 0 && !(wide && lead4 != 0);
      if (!valid) {
        lines.afterCR = afterCR;
        lines.openLine = openLine;
        const CoreResult r = ScalarRange(Enc::Utf8, nullptr, src, i, i + 32, n, last, To, table, lines, d);
        d += r.written;
        i = r.pos;
        if (r.status != Status::Ok) return {i, static_cast<size_t>(d - out), r.status != Status::Invalid};
        afterCR = lines.afterCR;
        openLine = lines.openLine;
        continue;
      }
      if constexpr (page) {
        // One byte for each ASCII character and each lead; continuations write nothing.
        keep = ~high | leads;
        uint32_t inVector = 0;
        if (latinInVector) {
          const __m256i isC3 = _mm256_cmpeq_epi8(v, Byte(0xC3));
          const __m256i latinLead = _mm256_or_si256(_mm256_cmpeq_epi8(v, Byte(0xC2)), isC3);
          inVector = Bits(latinLead) & range;
          if (inVector != 0) {
            const __m256i index = _mm256_or_si256(_mm256_and_si256(following, Byte(0x3F)), _mm256_and_si256(isC3, Byte(0x40)));
            b1 = _mm256_blendv_epi8(b1, Lookup(latin, index), latinLead);
          }
        }
        const uint32_t others = leads & ~inVector;
        if (others != 0) {
          alignas(32) uint8_t mapped[32];
          _mm256_store_si256(reinterpret_cast<__m256i*>(mapped), b1);
          const uint8_t* p = src + i;
          for (uint32_t m = others; m != 0; m &= m - 1) {
            const int pos = __builtin_ctz(m);
            const uint16_t target = PageByte(*table, p + pos);
            if (target == SbcsTable::kNothing)
              keep &= ~(1u << pos);
            else
              mapped[pos] = static_cast<uint8_t>(target);
          }
          b1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(mapped));
        }
      } else if constexpr (wide) {
        keep = ~high | lead2 | lead3;
      }
    }
    // A CR at the chunk's end waits for the next chunk, where its LF may be.
    if ((isCR >> (length - 1)) & 1) {
      --length;
      range >>= 1;
    }
    const uint32_t carrySkip = isLF & (afterCR ? 1u : 0u);
    // A line end other than a CR LF in the chunk writes its CR and an LF after it.
    const uint32_t lone = ((isCR & ~(isLF >> 1)) | (isLF & ~(isCR << 1) & ~carrySkip)) & range;
    keep &= range & ~carrySkip;
    if constexpr (!wide) {
      if (lone == 0) {
        if (keep == range) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), b1);
          d += length;
        } else {
          d = Compact32(b1, keep, d);
        }
      } else {
        b1 = _mm256_blendv_epi8(b1, cr, MaskToVector(lone));
        const __m256i lo = _mm256_unpacklo_epi8(b1, lf), hi = _mm256_unpackhi_epi8(b1, lf);
        const uint64_t m = Spread(keep) | (Spread(lone) << 1);
        d = Compact16(_mm256_castsi256_si128(lo), static_cast<unsigned>(m & 0xFFFF), d);
        d = Compact16(_mm256_castsi256_si128(hi), static_cast<unsigned>((m >> 16) & 0xFFFF), d);
        d = Compact16(_mm256_extracti128_si256(lo, 1), static_cast<unsigned>((m >> 32) & 0xFFFF), d);
        d = Compact16(_mm256_extracti128_si256(hi, 1), static_cast<unsigned>(m >> 48), d);
      }
    } else {
      // The unit of each input: ASCII as it is, the character of a two- or three-byte lead
      // (continuations give units that are not written).
      __m256i units[2];
      const __m256i x1F = _mm256_set1_epi16(0x1F), x0F = _mm256_set1_epi16(0x0F), x3F = _mm256_set1_epi16(0x3F);
      __m256i loneVector = _mm256_setzero_si256();
      if (lone != 0) loneVector = MaskToVector(lone);
      const __m256i next2 =
          high != 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 2)) : v;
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
        if constexpr (big) u = _mm256_shuffle_epi8(u, swap);
        units[h] = u;
      }
      if (lone == 0) {
        if (keep == range) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), units[0]);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), units[1]);
          d += 2 * length;
        } else {
          for (int h = 0; h < 2; ++h) {
            const uint32_t k = keep >> (16 * h);
            d = Compact16(_mm256_castsi256_si128(units[h]), Doubled(k), d);
            d = Compact16(_mm256_extracti128_si256(units[h], 1), Doubled(k >> 8), d);
          }
        }
      } else {
        const __m256i lfUnit = big ? _mm256_set1_epi16(0x0A00) : _mm256_set1_epi16(0x000A);
        const uint64_t m = Spread(keep) | (Spread(lone) << 1);
        for (int h = 0; h < 2; ++h) {
          const __m256i lo = _mm256_unpacklo_epi16(units[h], lfUnit), hi = _mm256_unpackhi_epi16(units[h], lfUnit);
          const uint64_t mh = m >> (32 * h);  // two bits for each of 16 inputs
          d = Compact16(_mm256_castsi256_si128(lo), Doubled(mh), d);
          d = Compact16(_mm256_castsi256_si128(hi), Doubled(mh >> 8), d);
          d = Compact16(_mm256_extracti128_si256(lo, 1), Doubled(mh >> 16), d);
          d = Compact16(_mm256_extracti128_si256(hi, 1), Doubled(mh >> 24), d);
        }
      }
    }
    afterCR = ((isCR >> (length - 1)) & 1) != 0;
    openLine = ((ends >> (length - 1)) & 1) == 0;
    i += length;
  }
  lines.afterCR = afterCR;
  lines.openLine = openLine;
  const CoreResult tail = ScalarRange(Enc::Utf8, nullptr, src, i, n, n, last, To, table, lines, d);
  return {tail.pos, static_cast<size_t>(d - out) + tail.written, tail.status != Status::Invalid};
}

}  // namespace

bool Avx2FromUtf8(Enc from, const SbcsTable*, std::string_view in, bool last, Enc to, const SbcsTable* toTable,
                  LineEnds& lines, char* out, BlockResult& result) {
  if (from != Enc::Utf8) return false;
  auto* d = reinterpret_cast<uint8_t*>(out);
  switch (to) {
    case Enc::Sbcs:
      if (!toTable->asciiIdentity) return false;
      result = FromUtf8<Enc::Sbcs>(toTable, in, last, lines, d);
      return true;
    case Enc::Utf8: result = FromUtf8<Enc::Utf8>(nullptr, in, last, lines, d); return true;
    case Enc::Utf16LE: result = FromUtf8<Enc::Utf16LE>(nullptr, in, last, lines, d); return true;
    case Enc::Utf16BE: break;
  }
  result = FromUtf8<Enc::Utf16BE>(nullptr, in, last, lines, d);
  return true;
}

}  // namespace platform::kernels

#else

namespace platform::kernels {

// Other processors have the scalar kernels only.
bool Avx2FromUtf8(Enc, const SbcsTable*, std::string_view, bool, Enc, const SbcsTable*, LineEnds&, char*,
                  BlockResult&) {
  return false;
}

}  // namespace platform::kernels

#endif
