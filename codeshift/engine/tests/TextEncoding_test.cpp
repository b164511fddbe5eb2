// Text encodings: names, marks, the decoding errors, and line ends of loaded texts.
#include "codeshift/engine/TextEncoding.h"

#include <gtest/gtest.h>

#include "codeshift/engine/LoadedText.h"
#include "codeshift/engine/tests/EngineTestSupport.h"

using codeshift::TextEncoding;
using enginetest::ErrorOf;
using enginetest::Hex;
using enginetest::kNoMapping;

TEST(TextEncoding, NamesAndMarks) {
  const struct {
    unsigned cp;
    const char16_t* name;
    std::string preamble;
  } cases[] = {
      {65001, u"65001 (UTF-8)", "\xEF\xBB\xBF"},
      {1200, u"1200  (Unicode)", "\xFF\xFE"},
      {1201, u"1201  (Unicode - Big-Endian)", "\xFE\xFF"},
      {1252, u"1252  (ANSI - Latin I)", ""},
      {65000, u"65000 (UTF-7)", ""},
  };
  for (const auto& c : cases) {
    const TextEncoding e = TextEncoding::Make(c.cp);
    EXPECT_EQ(e.CodePage(), c.cp);
    EXPECT_EQ(e.DisplayName(), c.name);
    EXPECT_EQ(Hex(e.Preamble()), Hex(c.preamble)) << c.cp;
  }
  EXPECT_EQ(ErrorOf([] { TextEncoding::Make(1234); }), "Invalid code page");
  EXPECT_EQ(ErrorOf([] { TextEncoding::Make(0); }), "Invalid code page");
}

TEST(TextEncoding, BytesThatGiveNoCharacterFail) {
  const struct {
    unsigned cp;
    std::string bytes;
    std::u16string text;  // empty: the decoding fails
  } cases[] = {
      {1200, "A", u""},
      {1201, "\x00", u""},
      {1200, std::string("A\0B", 3), u"A"},
      {65001, "\xC3", u""},
      {65001, "ok\xC3\xA4", u"ok\u00E4"},
      {1252, "\x81", u"\u0081"},
      {50220, "\x1B$B", u""},  // a shift sequence alone gives no character
      {1200, "", u""},
  };
  for (const auto& c : cases) {
    if (c.text.empty() && !c.bytes.empty()) {
      EXPECT_EQ(ErrorOf([&] { TextEncoding::Make(c.cp).Decode(c.bytes); }), kNoMapping) << c.cp;
    } else {
      EXPECT_EQ(TextEncoding::Make(c.cp).Decode(c.bytes), c.text) << c.cp;
    }
  }
  EXPECT_EQ(Hex(TextEncoding::Make(1201).Encode(u"A\u20AC")), Hex(std::string("\0A\x20\xAC", 4)));
}

