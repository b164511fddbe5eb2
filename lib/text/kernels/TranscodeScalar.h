// The scalar reference of the block kernels: one character at a time, decode, line-end rule,
// encode. The vector kernels hand it the stretches they do not take themselves.
#pragma once

#include "text/SbcsTables.h"
#include "text/kernels/Transcode.h"
#include "util/SimdLevel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace text::kernels {

enum class Enc { Sbcs, Utf8, Utf16LE, Utf16BE };

enum class Status { Ok, Incomplete, Invalid };

struct CoreResult {
  size_t pos;      // input offset reached (of the incomplete or invalid character, if any)
  size_t written;  // output bytes written
  Status status;
};

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at p (avail bytes left). Returns its length, 0 when it is cut off
// by the end of the input, -1 when invalid.
template <Enc E>
inline int DecodeOne(const uint8_t* p, size_t avail, bool last, const SbcsTable* table, char32_t& c) {
  if constexpr (E == Enc::Sbcs) {
    c = table->toUnicode[p[0]];
    return 1;
  } else if constexpr (E == Enc::Utf8) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
      c = b0;
      return 1;
    }
    int need;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 2;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 3;
      c = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 4;
      c = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return -1;
    }
    for (int k = 1; k < need; ++k) {
      if (static_cast<size_t>(k) >= avail) return last ? -1 : 0;
      const unsigned b = p[k];
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return -1;
      c = (c << 6) | (b & 0x3F);
    }
    return need;
  } else {
    constexpr bool little = E == Enc::Utf16LE;
    const auto unitAt = [p](size_t k) -> char32_t { return little ? p[k] | (p[k + 1] << 8) : (p[k] << 8) | p[k + 1]; };
    if (avail < 2) return 0;  // an odd last byte; dropped by the caller at the end
    c = unitAt(0);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (avail >= 4) {
        const char32_t low = unitAt(2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          return 4;
        }
      } else if (!last) {
        return 0;  // its low half may come with the next block
      }
    }
    return 2;  // a character, or an unpaired surrogate taken as it is
  }
}

// Encodes one character (an unpaired surrogate included); returns the bytes written.
template <Enc E>
inline size_t EncodeOne(char32_t c, uint8_t* d, const SbcsTable* table) {
  if constexpr (E == Enc::Sbcs) {
    if (c >= 0x10000) {
      d[0] = table->question;
      return 1;
    }
    const uint16_t byte = table->fromUnicode[c];
    if (byte == SbcsTable::kNothing) return 0;
    d[0] = static_cast<uint8_t>(byte);
    return 1;
  } else if constexpr (E == Enc::Utf8) {
    if (c < 0x80) {
      d[0] = static_cast<uint8_t>(c);
      return 1;
    }
    if (c < 0x800) {
      d[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      d[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      return 2;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    if (c < 0x10000) {
      d[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      d[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      d[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      return 3;
    }
    d[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    d[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    d[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    d[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
  } else {
    constexpr bool little = E == Enc::Utf16LE;
    const auto put = [d](size_t k, char32_t unit) {
      d[k + (little ? 0 : 1)] = static_cast<uint8_t>(unit & 0xFF);
      d[k + (little ? 1 : 0)] = static_cast<uint8_t>(unit >> 8);
    };
    if (c < 0x10000) {
      put(0, c);
      return 2;
    }
    put(0, 0xD800 + ((c - 0x10000) >> 10));
    put(2, 0xDC00 + ((c - 0x10000) & 0x3FF));
    return 4;
  }
}

// Converts the characters that begin before `stop` (the last one may end after it, up to
// `size`), applying the line-end rule of `lines.mode`. The state is kept in locals: stores into the output
// bytes could otherwise alias it.
template <Enc From, Enc To>
CoreResult Core(const uint8_t* in, size_t begin, size_t stop, size_t size, bool last, const SbcsTable* fromTable,
                const SbcsTable* toTable, LineEnds& lines, uint8_t* out) {
  size_t i = begin;
  uint8_t* d = out;
  bool afterCR = lines.afterCR, openLine = lines.openLine;
  const LineEndMode mode = lines.mode;
  const auto result = [&](Status status) {
    lines.afterCR = afterCR;
    lines.openLine = openLine;
    return CoreResult{i, static_cast<size_t>(d - out), status};
  };
  while (i < stop) {
    char32_t c;
    int length;
    if constexpr (From == Enc::Sbcs && To == Enc::Utf8) {
      // The page's table holds each byte's UTF-8 form: copy four bytes, keep its length.
      const uint8_t b = in[i];
      c = fromTable->toUnicode[b];
      if (c != u'\r' && c != u'\n') {
        std::memcpy(d, fromTable->utf8[b], 4);
        d += fromTable->utf8Length[b];
        afterCR = false;
        openLine = true;
        ++i;
        continue;
      }
      length = 1;
    } else {
      length = DecodeOne<From>(in + i, size - i, last, fromTable, c);
    }
    if (length < 0) return result(Status::Invalid);
    if (length == 0) {
      if constexpr (From == Enc::Utf16LE || From == Enc::Utf16BE) {
        if (last && size - i == 1) {  // an odd last byte is dropped
          i = size;
          break;
        }
      }
      return result(Status::Incomplete);
    }
    if constexpr (To == Enc::Sbcs) {
      if (c != u'\r' && c != u'\n' && !HasOwnByte(*toTable, c)) {
        if (c == 0x2028 || c == 0x2029) {
          // LINE and PARAGRAPH SEPARATOR, which the page lacks, end a line of their own, as
          // a CR LF would (an LF where lines end in LF).
          i += static_cast<size_t>(length);
          if (mode != LineEndMode::Lf) d += EncodeOne<To>(u'\r', d, toTable);
          d += EncodeOne<To>(u'\n', d, toTable);
          afterCR = false;
          openLine = false;
          continue;
        }
        if (lines.replaced++ == 0) lines.firstReplaced = i;
      }
    }
    i += static_cast<size_t>(length);
    if (c == u'\r' || c == u'\n') {
      openLine = false;
      if (mode == LineEndMode::Keep) {
        d += EncodeOne<To>(c, d, toTable);
        continue;
      }
      if (c == u'\n' && afterCR) {  // the LF of a CR LF whose line end is written already
        afterCR = false;
        continue;
      }
      if (mode == LineEndMode::CrLf) d += EncodeOne<To>(u'\r', d, toTable);
      d += EncodeOne<To>(u'\n', d, toTable);
      afterCR = c == u'\r';
      continue;
    }
    d += EncodeOne<To>(c, d, toTable);
    afterCR = false;
    openLine = true;
  }
  return result(Status::Ok);
}

inline BlockResult ToBlockResult(const CoreResult& r) { return {r.pos, r.written, r.status != Status::Invalid}; }

inline Enc EncOf(TextForm form) {
  switch (form) {
    case TextForm::Utf16LE: return Enc::Utf16LE;
    case TextForm::Utf16BE: return Enc::Utf16BE;
    case TextForm::Utf8: break;
  }
  return Enc::Utf8;
}

// One block and what to make of it: the arguments every kernel takes (either table may be
// null when unused).
struct Block {
  Enc from;
  const SbcsTable* fromTable;
  std::string_view in;
  bool last;
  Enc to;
  const SbcsTable* toTable;
  LineEnds& lines;
  char* out;
};

// The scalar reference for any pair of encodings.
BlockResult ScalarTranscode(const Block& b);

// Runs Core for [begin, stop) of the block with the encodings chosen at run time.
CoreResult ScalarRange(Enc from, const SbcsTable* fromTable, const uint8_t* in, size_t begin, size_t stop, size_t size,
                       bool last, Enc to, const SbcsTable* toTable, LineEnds& lines, uint8_t* out);

// A vector kernel's walk through its block: the input offset, the output end and the line-end
// state, which the kernel advances chunk by chunk, and the hand-over to the scalar reference
// for the stretches its vectors do not take and for the tail. The kernel works on the members
// directly; as the functions here are inlined and the object's address never escapes, they
// stay in registers (stores into the output bytes would otherwise force them to be reloaded).
struct Pass {
  explicit Pass(const Block& block)
      : b(block), src(reinterpret_cast<const uint8_t*>(block.in.data())), n(block.in.size()),
        out(reinterpret_cast<uint8_t*>(block.out)), d(out), afterCR(block.lines.afterCR),
        openLine(block.lines.openLine) {}

  // Converts [i, stop) one character at a time (the last may end after stop). False when
  // the block ends there, at an invalid or an incomplete character: return Result() then.
  [[gnu::always_inline]] bool Scalar(size_t stop) {
    b.lines.afterCR = afterCR;
    b.lines.openLine = openLine;
    const CoreResult r = ScalarRange(b.from, b.fromTable, src, i, stop, n, b.last, b.to, b.toTable, b.lines, d);
    d += r.written;
    i = r.pos;
    afterCR = b.lines.afterCR;
    openLine = b.lines.openLine;
    valid = r.status != Status::Invalid;
    return r.status == Status::Ok;
  }

  // Skips an LF that completes the CR LF of the chunk before (`width`: its bytes; `atLf()`
  // tells whether one is at i, asked only after a CR); true when it did.
  template <class AtLf>
  [[gnu::always_inline]] bool SkipLfAfterCr(AtLf atLf, size_t width) {
    if (!afterCR || !atLf()) return false;
    afterCR = false;
    i += width;
    return true;
  }

  // Past a chunk of `read` bytes that ended no line and wrote `written` bytes.
  [[gnu::always_inline]] void Plain(size_t read, size_t written) {
    i += read;
    d += written;
    afterCR = false;
    openLine = true;
  }

  BlockResult Result() const { return {i, static_cast<size_t>(d - out), valid}; }

  // The tail the chunks leave, and the block's result.
  [[gnu::always_inline]] BlockResult Finish() {
    Scalar(n);
    return Result();
  }

  const Block& b;
  const uint8_t* const src;
  const size_t n;
  uint8_t* const out;
  size_t i = 0;
  uint8_t* d;
  bool afterCR, openLine;
  bool valid = true;
};

// Calls `f` with the line-end mode as a compile-time constant (a std::integral_constant), so
// that a vector kernel's loop is built once for each mode.
template <class F>
inline decltype(auto) WithMode(LineEndMode mode, F f) {
  switch (mode) {
    case LineEndMode::Lf: return f(std::integral_constant<LineEndMode, LineEndMode::Lf>());
    case LineEndMode::Keep: return f(std::integral_constant<LineEndMode, LineEndMode::Keep>());
    case LineEndMode::CrLf: break;
  }
  return f(std::integral_constant<LineEndMode, LineEndMode::CrLf>());
}

// The kernels of one instruction-set level. The features the level needs are listed once,
// in util/SimdLevel.h: its functions are built with CS_SIMD_TARGET of that list, and the
// dispatcher runs them only where util::DetectedSimdLevel found all of them.
struct KernelSet {
  util::SimdLevel level;
  // Converts the block when the level has a kernel for the pair; false (writing nothing)
  // otherwise, and the dispatcher asks the level below.
  bool (*transcode)(const Block& b, BlockResult& result);
};

extern const KernelSet kScalarKernels, kAvx2Kernels, kAvx512Kernels;

// The kernels a request for `level` runs: never above the level the processor has (see
// util::UsableSimdLevel).
const KernelSet& ChooseKernels(util::SimdLevel level);

}  // namespace text::kernels
