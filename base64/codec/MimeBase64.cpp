// MIME Base64 codec: table-driven loops that handle a whole group per step where they can.
// MimeBase64Reference.cpp holds the same codec one character at a time; both must agree.
#include "base64/codec/MimeBase64.h"

#include "base64/codec/Base64Tables.h"

#include <array>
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

void Base64EncodeBuffer(const char* input, std::int64_t count, char* output) {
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

std::int64_t Base64DecodeChunk(const char* input, std::int64_t count, char* output,
                               Base64DecodeState& state) {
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
      // Entries of the alphabet are below 64, so one test of bit 7 finds any NotBase64.
      while (end - in >= 4) {
        const std::uint32_t a = DecodeTable[in[0]], b = DecodeTable[in[1]];
        const std::uint32_t c = DecodeTable[in[2]], d = DecodeTable[in[3]];
        if ((a | b | c | d) & 0x80) break;
        WriteGroupBytes(a << 18 | b << 12 | c << 6 | d, output);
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

std::string Base64EncodeBytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string text(static_cast<size_t>(Base64EncodedLength(static_cast<std::int64_t>(bytes.size()))),
                   '\0');
  Base64EncodeBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()), text.data());
  return text;
}

std::string Base64DecodeBytes(std::string_view text) {
  if (text.empty()) return {};
  const auto count = static_cast<std::int64_t>(text.size());
  // The bound covers the finish's bytes too: a short last group has room in its quarter.
  std::string bytes(static_cast<size_t>(Base64DecodedMaxLength(count)), '\0');
  Base64DecodeState state;
  std::int64_t written = Base64DecodeChunk(text.data(), count, bytes.data(), state);
  written += Base64DecodeFinish(bytes.data() + written, state);
  bytes.resize(static_cast<size_t>(written));
  return bytes;
}

}  // namespace base64
