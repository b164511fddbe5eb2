// Encoding, lenient decoding and round trips of MIME Base64 text, from one table of cases,
// on every dispatch level.
#include "base64/codec/MimeBase64.h"

#include "Levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace base64;
using namespace std::string_literals;

namespace {

// Byte i holds the value i, so Sequence(57) is the bytes 0 through 56: exactly one full
// 76-character line of text.
std::string Sequence(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

namespace cases {

// Bytes and their MIME Base64 text: checked by encoding, decoding and round trip.
struct Canonical {
  // Streamed into each failure message so that a failing expectation names its case.
  const char* name;
  std::string bytes;
  std::string text;
};

// clang-format off
const Canonical kCanonical[] = {
    {"empty", "", ""},
    {"one byte pads with ==", "A", "QQ=="},
    {"two bytes pad with =", "AB", "QUI="},
    {"three bytes, no padding", "ABC", "QUJD"},
    {"rfc4648 f", "f", "Zg=="},
    {"rfc4648 fo", "fo", "Zm8="},
    {"rfc4648 foo", "foo", "Zm9v"},
    {"rfc4648 foob", "foob", "Zm9vYg=="},
    {"rfc4648 fooba", "fooba", "Zm9vYmE="},
    {"rfc4648 foobar", "foobar", "Zm9vYmFy"},
    {"last two alphabet characters", "\xFB\xFF", "+/8="},
    {"all bits set", "\xFF\xFF\xFF", "////"},
    {"zero bytes", "\0\0\0\0"s, "AAAAAA=="},
    {"57 bytes: one full line, no break",
     Sequence(57), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4"},
    {"58 bytes: a break, then a padded group",
     Sequence(58),
     "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\nOQ=="},
    {"114 bytes: two lines, no break at the end",
     Sequence(114),
     "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
     "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx"},
};
// clang-format on

// Texts that only decoding meets: foreign characters, odd padding, short last groups.
struct Lenient {
  const char* name;
  std::string text;
  std::string bytes;
};

// clang-format off
const Lenient kLenient[] = {
    {"padding is optional", "QQ", "A"},
    {"two characters with padding", "QQ==", "A"},
    {"three characters", "QUI", "AB"},
    {"dropped bits need not be zero", "QR", "A"},
    {"dropped bits of three characters", "QUJ", "AB"},
    {"a lone character is dropped", "Q", ""},
    {"a lone character after a group", "QUJDR", "ABC"},
    {"= does not end a group", "QQ==QQ==", "\x41\x04\x10"},
    {"characters after padding count", "QUJDRA==Q", "\x41\x42\x43\x44\x04"},
    {"CR LF between lines", "Zm9v\r\nYmFy", "foobar"},
    {"lone LF", "Zm9v\nYmFy\n", "foobar"},
    {"breaks and blanks inside groups", "Z\r\nm 9\tv Y\nm\rF y", "foobar"},
    {"other alphabets' characters dropped", "Zm9v-_YmFy", "foobar"},
    {"bytes above 127 dropped", "Zm\xC3\xA9" "9v\xFF", "foo"},
    {"NUL dropped", "Zm\0" "9v"s, "foo"},
    {"no alphabet character at all", "==\r\n -_\t.", ""},
    {"only padding", "====", ""},
};
// clang-format on

}  // namespace cases

// GetParam() gives the dispatch level that each codec call below receives.
class MimeBase64 : public testsupport::SimdLevelTest {};
CS_ON_EVERY_LEVEL(MimeBase64);

// The expected texts include the CR LF that follows every 76 characters, so the 57-, 58- and
// 114-byte cases test where line breaks go.
TEST_P(MimeBase64, EncodesEachCase) {
  for (const auto& c : cases::kCanonical) EXPECT_EQ(Base64EncodeBytes(c.bytes, GetParam()), c.text) << c.name;
}

TEST_P(MimeBase64, DecodesEachCase) {
  for (const auto& c : cases::kCanonical) EXPECT_EQ(Base64DecodeBytes(c.text, GetParam()), c.bytes) << c.name;
  // Lenient texts are only decoded, since the encoder never produces them.
  for (const auto& c : cases::kLenient) EXPECT_EQ(Base64DecodeBytes(c.text, GetParam()), c.bytes) << c.name;
}

TEST_P(MimeBase64, BufferEncodingWritesExactlyTheEncodedLength) {
  for (const auto& c : cases::kCanonical) {
    const auto n = static_cast<std::int64_t>(c.bytes.size());
    // Eight '#' sentinels follow the encoded length. If they survive, the encoder wrote nothing
    // beyond that length, and the text comparison shows it filled all of it; for 58 bytes the
    // length is 76 + 2 + 4 = 82.
    std::string out(static_cast<size_t>(Base64EncodedLength(n)) + 8, '#');
    Base64EncodeBuffer(c.bytes.data(), n, out.data(), GetParam());
    EXPECT_EQ(out, c.text + "########") << c.name;
  }
}

// Every size up to a few lines, every byte value: lines of 76 separated by CR LF, nothing
// after the last one, and the decoder returns the input.
TEST_P(MimeBase64, RoundTripsEverySizeWithLineGeometry) {
  std::string all;
  // Seven is odd, so i * 7 & 0xFF hits every byte value once in each block of 256. The term i /
  // 256 shifts the second and third blocks by 1 and 2 (i = 256 gives 1793 & 0xFF = 1), so the
  // three blocks differ.
  for (int i = 0; i < 3 * 256; ++i) all.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  // Sizes 0 through 768 cover every remainder of 3 and of 57 over about thirteen lines.
  for (size_t n = 0; n <= all.size(); ++n) {
    const std::string bytes = all.substr(0, n);
    const std::string text = Base64EncodeBytes(bytes, GetParam());
    ASSERT_EQ(static_cast<std::int64_t>(text.size()), Base64EncodedLength(static_cast<std::int64_t>(n)));
    ASSERT_EQ(Base64DecodeBytes(text, GetParam()), bytes) << n;
    size_t pos = 0;
    // Empty text skips the loop. Otherwise every segment before a CR LF must be exactly 76
    // characters, and the final segment must be at most 76 characters and whole four-character
    // groups.
    while (pos < text.size()) {
      const size_t lineEnd = text.find("\r\n", pos);
      if (lineEnd == std::string::npos) {
        ASSERT_LE(text.size() - pos, 76u) << n;
        ASSERT_EQ((text.size() - pos) % 4, 0u) << n;
        break;
      }
      ASSERT_EQ(lineEnd - pos, 76u) << n;
      pos = lineEnd + 2;
      // Text after a break must remain, so the encoding never ends with CR LF.
      ASSERT_LT(pos, text.size()) << "break after the last line, size " << n;
    }
  }
}

// Negative counts come back unchanged. 115 bytes: 39 groups give 156 characters plus two breaks,
// 160. The 6 GiB row: 2147483648 groups give 8589934592 characters, plus 113025455 breaks of 2,
// 8815985502.
TEST(MimeBase64Length, EncodedLength) {
  // clang-format off
  const struct {
    std::int64_t count, length;
  } cases[] = {
      {0, 0}, {-5, -5}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {57, 76}, {58, 82}, {114, 154}, {115, 160},
      {6442450944, 8815985502},  // 6 GiB: beyond 32 bits
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Base64EncodedLength(c.count), c.length) << c.count;
}

// The expected values equal (count + 3) / 4 * 3 under truncating division: 5 gives 6, -4 gives -1
// / 4 = 0, -8 gives -5 / 4 = -1, so -3. For INT64_MAX, count + 3 would overflow, so that row gives
// the rounded-up group count times 3 directly.
TEST(MimeBase64Length, DecodedMaxLength) {
  // clang-format off
  const struct {
    std::int64_t count, length;
  } cases[] = {
      {0, 0}, {1, 3}, {4, 3}, {5, 6}, {8, 6}, {9, 9}, {-1, 0}, {-3, 0}, {-4, 0}, {-5, 0}, {-8, -3},
      {8589934592, 6442450944},  // 8 GiB of text
      {INT64_MAX, (INT64_MAX / 4 + 1) * 3},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Base64DecodedMaxLength(c.count), c.length) << c.count;
}

}  // namespace
