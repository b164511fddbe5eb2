// Text encodings: names and marks.
#include "codeshift/engine/TextEncoding.h"

#include "codeshift/engine/tests/EngineTestSupport.h"

#include <gtest/gtest.h>

using codeshift::TextEncoding;
using enginetest::ErrorOf;
using enginetest::Hex;

// Each page gives its number padded to a fixed width with its name, for example "1200  (Unicode)".
// Its preamble is the byte order mark for UTF-8 and both UTF-16 orders, and empty for 1252 and
// UTF-7.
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
  // An unknown page number and 0 both throw "Invalid code page".
  EXPECT_EQ(ErrorOf([] { TextEncoding::Make(1234); }), "Invalid code page");
  EXPECT_EQ(ErrorOf([] { TextEncoding::Make(0); }), "Invalid code page");
}
