// The decoding of every one of the 256 byte values, on every dispatch level, checked against
// the alphabet as RFC 2045 states it (letter ranges, digits, "+" and "/"), not against the
// codec's own table.
#include "Levels.h"
#include "base64/codec/Base64Tables.h"
#include "base64/codec/MimeBase64.h"
#include "base64/codec/MimeBase64Reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// RFC 2045, Table 1: the 6-bit value of a byte, or -1 for a byte outside the alphabet.
int AlphabetValue(int byte) {
  if (byte >= 'A' && byte <= 'Z') return byte - 'A';
  if (byte >= 'a' && byte <= 'z') return 26 + byte - 'a';
  if (byte >= '0' && byte <= '9') return 52 + byte - '0';
  if (byte == '+') return 62;
  if (byte == '/') return 63;
  return -1;
}

// Decodes with a chunk function and the finish.
template <typename Chunk>
std::string DecodeWith(Chunk chunk, const std::string& text) {
  std::string out(text.size() + 3, '\0');
  base64::Base64DecodeState state;
  std::int64_t n = chunk(text.data(), static_cast<std::int64_t>(text.size()), out.data(), state);
  n += base64::Base64DecodeFinish(out.data() + n, state);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Base64DecodeTable, EveryByteValueAgainstTheAlphabet) {
  int alphabet = 0;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const int value = AlphabetValue(byte);
    alphabet += value >= 0;
    EXPECT_EQ(base64::tables::DecodeTable[byte], value >= 0 ? value : base64::tables::NotBase64);

    // Through the decoders: the byte, then "AAA" (three zero values), 64 times over, long
    // enough for the vector loops. An alphabet byte starts a full group whose first byte
    // holds its value in the top six bits; any other byte is skipped, leaving only the A's.
    std::string text, expected;
    for (int group = 0; group < 64; ++group) {
      text += static_cast<char>(byte);
      text += "AAA";
      if (value >= 0) expected += std::string{static_cast<char>(value << 2), '\0', '\0'};
    }
    if (value < 0) expected = std::string(64 * 3 / 4 * 3, '\0');
    EXPECT_EQ(base64::Base64DecodeBytes(text), expected);
    EXPECT_EQ(DecodeWith(base64::reference::Base64DecodeChunk, text), expected);
    for (const util::SimdLevel level : base64::testing::AvailableLevels()) {
      EXPECT_EQ(DecodeWith(
                    [level](const char* in, std::int64_t n, char* out, base64::Base64DecodeState& state) {
                      return base64::Base64DecodeChunk(in, n, out, state, level);
                    },
                    text),
                expected)
          << util::SimdLevelName(level);
    }
  }
  EXPECT_EQ(alphabet, 64);
  // The encoder's alphabet is the same statement read the other way.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(AlphabetValue(base64::tables::Alphabet[i]), i);
}

}  // namespace
