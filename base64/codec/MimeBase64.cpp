// MIME Base64 codec: table-driven loops that handle a whole group per step where they can,
// and the dispatch to the vector loops (MimeBase64Avx2.cpp, MimeBase64Avx512.cpp), which
// take the bulk and leave the ends to these. MimeBase64Reference.cpp holds the same codec
// one character at a time; all of them must agree byte for byte.
#include "base64/codec/MimeBase64.h"

#include "base64/codec/Base64Tables.h"
#include "base64/codec/MimeBase64Kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace base64 {

namespace {

using tables::Alphabet;
using tables::DecodeTable;

// 12 bits -> the two alphabet characters of its 6-bit halves, so a group of 3 bytes
// becomes 4 characters with two lookups.
constexpr std::array<std::array<char, 2>, 4096> PairTable = [] {
  std::array<std::array<char, 2>, 4096> table{};
  for (int i = 0; i < 4096; ++i) table[i] = {Alphabet[i >> 6], Alphabet[i & 63]};
  return table;
}();

// Decoding tables for a whole group at once: the value of a character at each of the four
// positions of a group, already placed where its bits go in the three output bytes as they
// lie in memory (byte 0 lowest, little-endian), so that one 32-bit store writes a group.
// A byte outside the alphabet maps to BadGroup in every position.
constexpr std::uint32_t BadGroup = 0xFF000000;
using GroupTable = std::array<std::uint32_t, 256>;

constexpr GroupTable MakeGroupTable(int position) {
  GroupTable table{};
  for (int c = 0; c < 256; ++c) {
    const std::uint32_t v = DecodeTable[c];
    if (v == tables::NotBase64) {
      table[c] = BadGroup;
      continue;
    }
    // Bits of the group, most significant first: v sits at bits 23-18, 17-12, 11-6 or 5-0.
    const std::uint32_t bits = v << (18 - 6 * position);
    table[c] = (bits >> 16 & 0xFF) | (bits >> 8 & 0xFF) << 8 | (bits & 0xFF) << 16;
  }
  return table;
}

constexpr GroupTable Group0 = MakeGroupTable(0), Group1 = MakeGroupTable(1), Group2 = MakeGroupTable(2),
                     Group3 = MakeGroupTable(3);

// Four input characters -> the group's three bytes in memory order, or a value with bits of
// BadGroup set when one of them is not an alphabet character.
inline std::uint32_t DecodeGroup(const unsigned char* in) {
  return Group0[in[0]] | Group1[in[1]] | Group2[in[2]] | Group3[in[3]];
}

inline void EncodeGroup(const unsigned char* in, char* out) {
  const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
  std::memcpy(out, PairTable[v >> 12].data(), 2);
  std::memcpy(out + 2, PairTable[v & 0xFFF].data(), 2);
}

inline void WriteGroupBytes(std::uint32_t bits, char* out) {
  out[0] = static_cast<char>(bits >> 16);
  out[1] = static_cast<char>(bits >> 8);
  out[2] = static_cast<char>(bits);
}

// The scalar loops: the fallback, and the finish behind the vector loops.
void EncodeScalar(const char* input, std::int64_t count, char* output) {
  if (count <= 0) return;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  const std::int64_t lines = count / tables::LineBytes;
  const std::int64_t rest = count % tables::LineBytes;
  for (std::int64_t line = 0; line < lines; ++line) {
    for (int group = 0; group < tables::LineBytes / 3; ++group) {
      EncodeGroup(in, output);
      in += 3;
      output += 4;
    }
    if (line + 1 < lines || rest != 0) {
      output[0] = '\r';
      output[1] = '\n';
      output += 2;
    }
  }
  for (std::int64_t group = 0; group < rest / 3; ++group) {
    EncodeGroup(in, output);
    in += 3;
    output += 4;
  }
  if (rest % 3 == 1) {
    output[0] = Alphabet[in[0] >> 2];
    output[1] = Alphabet[(in[0] & 3) << 4];
    output[2] = tables::Pad;
    output[3] = tables::Pad;
  } else if (rest % 3 == 2) {
    const std::uint32_t v = std::uint32_t{in[0]} << 8 | in[1];
    output[0] = Alphabet[v >> 10];
    output[1] = Alphabet[(v >> 4) & 63];
    output[2] = Alphabet[(v << 2) & 63];
    output[3] = tables::Pad;
  }
}

std::int64_t DecodeScalar(const char* input, std::int64_t count, char* output, Base64DecodeState& state) {
  if (count < 1) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  const auto* const end = in + count;
  std::uint32_t bits = static_cast<std::uint32_t>(state.PendingBits);
  std::int32_t missing = state.CharsMissing;
  if (missing < 1 || missing > 4) {
    bits = 0;
    missing = 4;
  }
  char* const start = output;
  while (in < end) {
    if (missing == 4) {
      // At a group boundary: take whole groups while four alphabet characters follow.
      // While 8 or more input bytes remain, the output has room for a 4-byte store (the bound
      // grants 3 bytes for every 4 input bytes), whose fourth byte the next group overwrites.
      if constexpr (std::endian::native == std::endian::little) {
        while (end - in >= 8) {
          const std::uint32_t group = DecodeGroup(in);
          if (group & BadGroup) break;
          std::memcpy(output, &group, 4);
          output += 3;
          in += 4;
        }
      }
      while (end - in >= 4) {
        const std::uint32_t group = DecodeGroup(in);
        if (group & BadGroup) break;
        output[0] = static_cast<char>(group);
        output[1] = static_cast<char>(group >> 8);
        output[2] = static_cast<char>(group >> 16);
        output += 3;
        in += 4;
      }
      if (in == end) break;
    }
    // One character the plain way: a skipped byte, or part of a group split by one.
    const std::uint8_t value = DecodeTable[*in++];
    if (value == tables::NotBase64) continue;
    bits = bits << 6 | value;
    if (--missing == 0) {
      WriteGroupBytes(bits, output);
      output += 3;
      bits = 0;
      missing = 4;
    }
  }
  state.PendingBits = static_cast<std::int32_t>(bits);
  state.CharsMissing = missing;
  return output - start;
}

}  // namespace

std::int64_t Base64EncodedLength(std::int64_t count) {
  if (count <= 0) return count;
  return (count + 2) / 3 * 4 + (count - 1) / tables::LineBytes * 2;
}

std::int64_t Base64DecodedMaxLength(std::int64_t count) {
  // ((count + 3) / 4) * 3, truncating toward zero; split so that it cannot overflow.
  if (count <= 0) return (count + 3) / 4 * 3;
  return (count / 4 + (count % 4 != 0 ? 1 : 0)) * 3;
}

void Base64EncodeBuffer(const char* input, std::int64_t count, char* output, util::SimdLevel level) {
  if (count <= 0) return;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  std::int64_t done = 0;  // whole lines, each followed by more input
  switch (util::UsableSimdLevel(level)) {
    case util::SimdLevel::Avx512Vbmi: done = kernels::EncodeLinesAvx512(in, count, output); break;
    case util::SimdLevel::Avx2: done = kernels::EncodeLinesAvx2(in, count, output); break;
    case util::SimdLevel::Scalar: break;
  }
  EncodeScalar(input + done, count - done, output + done / tables::LineBytes * 78);
}

void Base64EncodeBuffer(const char* input, std::int64_t count, char* output) {
  Base64EncodeBuffer(input, count, output, util::ActiveSimdLevel());
}

std::int64_t Base64DecodeChunk(const char* input, std::int64_t count, char* output, Base64DecodeState& state,
                               util::SimdLevel level) {
  if (count < 1) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  std::uint32_t bits = static_cast<std::uint32_t>(state.PendingBits);
  std::int32_t missing = state.CharsMissing;
  if (missing < 1 || missing > 4) {
    bits = 0;
    missing = 4;
  }
  // The group loops start at a group boundary with nothing pending: finish the group the
  // state holds first, one character at a time (and one more group when a state from
  // elsewhere carries stray bits at a boundary, which the plain loop keeps until a group
  // completes).
  std::int64_t pos = 0;
  char* out = output;
  while (pos < count && (missing != 4 || bits != 0)) {
    const std::uint8_t value = DecodeTable[in[pos++]];
    if (value == tables::NotBase64) continue;
    bits = bits << 6 | value;
    if (--missing == 0) {
      WriteGroupBytes(bits, out);
      out += 3;
      bits = 0;
      missing = 4;
    }
  }
  if (pos < count) {
    kernels::DecodeProgress progress;
    switch (util::UsableSimdLevel(level)) {
      case util::SimdLevel::Avx512Vbmi: progress = kernels::DecodeAvx512(in + pos, count - pos, out); break;
      case util::SimdLevel::Avx2: progress = kernels::DecodeAvx2(in + pos, count - pos, out); break;
      case util::SimdLevel::Scalar: break;
    }
    pos += progress.consumed;
    out += progress.written;
    bits = progress.pendingBits;
    missing = progress.charsMissing;
  }
  state.PendingBits = static_cast<std::int32_t>(bits);
  state.CharsMissing = missing;
  out += DecodeScalar(input + pos, count - pos, out, state);
  return out - output;
}

std::int64_t Base64DecodeChunk(const char* input, std::int64_t count, char* output, Base64DecodeState& state) {
  return Base64DecodeChunk(input, count, output, state, util::ActiveSimdLevel());
}

int Base64DecodeFinish(char* output, std::int32_t pendingBits, std::int32_t charsMissing) {
  const auto bits = static_cast<std::uint32_t>(pendingBits);
  switch (charsMissing) {
    case 1:  // 18 bits: two bytes, the lowest 2 bits dropped
      output[0] = static_cast<char>(bits >> 10);
      output[1] = static_cast<char>(bits >> 2);
      return 2;
    case 2:  // 12 bits: one byte, the lowest 4 bits dropped
      output[0] = static_cast<char>(bits >> 4);
      return 1;
    default:  // a lone character or none: nothing whole to write
      return 0;
  }
}

std::string Base64EncodeBytes(std::string_view bytes, util::SimdLevel level) {
  if (bytes.empty()) return {};
  std::string text(static_cast<size_t>(Base64EncodedLength(static_cast<std::int64_t>(bytes.size()))), '\0');
  Base64EncodeBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()), text.data(), level);
  return text;
}

std::string Base64EncodeBytes(std::string_view bytes) { return Base64EncodeBytes(bytes, util::ActiveSimdLevel()); }

std::string Base64DecodeBytes(std::string_view text) { return Base64DecodeBytes(text, util::ActiveSimdLevel()); }

std::string Base64DecodeBytes(std::string_view text, util::SimdLevel level) {
  if (text.empty()) return {};
  const auto count = static_cast<std::int64_t>(text.size());
  // The bound covers the finish's bytes too: a short last group has room in its quarter.
  std::string bytes(static_cast<size_t>(Base64DecodedMaxLength(count)), '\0');
  Base64DecodeState state;
  std::int64_t written = Base64DecodeChunk(text.data(), count, bytes.data(), state, level);
  written += Base64DecodeFinish(bytes.data() + written, state);
  bytes.resize(static_cast<size_t>(written));
  return bytes;
}

}  // namespace base64
