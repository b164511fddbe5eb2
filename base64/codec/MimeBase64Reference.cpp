// The codec written as plainly as it is defined: one group or one character per step.
#include "base64/codec/MimeBase64Reference.h"

#include "base64/codec/Base64Tables.h"

namespace base64::reference {

using tables::Alphabet;

// Each full line of LineBytes input bytes becomes its groups of four characters. The remainder is
// then encoded group by group, and a final partial group is padded with Pad to four characters.
void Base64EncodeBuffer(const char* input, std::int64_t count, char* output) {
  if (count <= 0) return;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  const std::int64_t lines = count / tables::LineBytes;
  for (std::int64_t line = 0; line < lines; ++line) {
    for (int group = 0; group < tables::LineBytes / 3; ++group) {
      const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
      *output++ = Alphabet[v >> 18];
      *output++ = Alphabet[(v >> 12) & 63];
      *output++ = Alphabet[(v >> 6) & 63];
      *output++ = Alphabet[v & 63];
      in += 3;
    }
    // CR LF only goes between lines. With 114 bytes in two full lines, a break follows the first
    // line only. With 115 bytes, a break also follows the second line, before the tail.
    if (line + 1 < lines || count % tables::LineBytes != 0) {
      *output++ = '\r';
      *output++ = '\n';
    }
  }
  const std::int64_t rest = count % tables::LineBytes;
  for (std::int64_t group = 0; group < rest / 3; ++group) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    *output++ = Alphabet[v >> 18];
    *output++ = Alphabet[(v >> 12) & 63];
    *output++ = Alphabet[(v >> 6) & 63];
    *output++ = Alphabet[v & 63];
    in += 3;
  }
  if (rest % 3 == 1) {
    *output++ = Alphabet[in[0] >> 2];
    *output++ = Alphabet[(in[0] & 3) << 4];
    *output++ = tables::Pad;
    *output++ = tables::Pad;
  } else if (rest % 3 == 2) {
    // Two bytes hold 16 bits. Shifting left by 2 fills three 6-bit characters, the last with two
    // zero bits.
    const std::uint32_t v = std::uint32_t{in[0]} << 8 | in[1];
    *output++ = Alphabet[v >> 10];
    *output++ = Alphabet[(v >> 4) & 63];
    *output++ = Alphabet[(v << 2) & 63];
    *output++ = tables::Pad;
  }
}

// Skips every byte whose table value is NotBase64. It shifts each other value into bits, and every
// fourth value flushes 24 bits as three bytes. A partial group stays in state for the next chunk
// or the finish.
std::int64_t Base64DecodeChunk(const char* input, std::int64_t count, char* output, Base64DecodeState& state) {
  // An empty or negative count returns 0 and leaves state untouched.
  if (count < 1) return 0;
  std::uint32_t bits = static_cast<std::uint32_t>(state.PendingBits);
  std::int32_t missing = state.CharsMissing;
  // A count outside 1..4 cannot come from decoding, so it restarts at a group boundary and
  // discards the bits.
  if (missing < 1 || missing > 4) {
    bits = 0;
    missing = 4;
  }
  char* const start = output;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t value = tables::DecodeTable[static_cast<unsigned char>(input[i])];
    if (value == tables::NotBase64) continue;
    // Bits held above the group's 24 are never written, and they stay until the group completes
    // and bits resets.
    bits = bits << 6 | value;
    if (--missing == 0) {
      *output++ = static_cast<char>(bits >> 16);
      *output++ = static_cast<char>(bits >> 8);
      *output++ = static_cast<char>(bits);
      bits = 0;
      missing = 4;
    }
  }
  state.PendingBits = static_cast<std::int32_t>(bits);
  state.CharsMissing = missing;
  return output - start;
}

}  // namespace base64::reference
