// File names must survive the trip bytes -> UTF-16 -> bytes whatever they hold.
#include "fs/NativePath.h"

#include <gtest/gtest.h>

using fs::FromNativePath;
using fs::ToNativePath;

// Well-formed UTF-8 decodes to ordinary characters, and a four-byte sequence becomes the two
// UTF-16 code units of U+1F600.
TEST(NativePath, DecodesValidUtf8AsText) {
  EXPECT_EQ(FromNativePath("/tmp/a\xC3\xA4\xE2\x82\xAC"), u"/tmp/a\u00E4\u20AC");
  EXPECT_EQ(FromNativePath("\xF0\x9F\x98\x80"), u"\U0001F600");
}

// Each byte outside a well-formed sequence maps on its own to U+DC00 plus the byte, so 0xE4
// becomes U+DCE4. ToNativePath turns that code unit back into the byte. Overlong forms, encoded
// surrogates, cut-off sequences and values above U+10FFFF all count as not well-formed.
TEST(NativePath, EscapesEveryByteThatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"latin1 byte",
       "a\xE4"
       "b",
       u"a\xDCE4"
       "b"},
      {"overlong", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"truncated", "\xE2\x82", u"\xDCE2\xDC82"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromNativePath(c.bytes), c.text) << c.name;
    EXPECT_EQ(ToNativePath(c.text), c.bytes) << c.name;
  }
}

// All 256 byte values, byte 0 included, must come back unchanged, each one placed between two
// ASCII letters so that it is checked in mid-string.
TEST(NativePath, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    // Appending the char, not concatenating a literal, keeps byte 0 inside the string instead of
    // ending it.
    const std::string bytes = std::string("x") + static_cast<char>(b) + "y";
    EXPECT_EQ(ToNativePath(FromNativePath(bytes)), bytes) << b;
  }
}
