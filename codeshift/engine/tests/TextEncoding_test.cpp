// Text encodings: names, marks, the decoding errors, and line ends of loaded texts.
#include "codeshift/engine/TextEncoding.h"

#include <gtest/gtest.h>

#include "codeshift/engine/LoadedText.h"
#include "codeshift/engine/tests/EngineTestSupport.h"

using codeshift::LineEndNormalizer;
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

TEST(LineEndNormalizer, EveryLineEndsInCrLfWhereverThePiecesSplit) {
  const struct {
    std::u16string text;
    std::u16string lines;
  } cases[] = {
      {u"", u""},
      {u"a", u"a\r\n"},
      {u"a\r\n", u"a\r\n"},
      {u"\r\n", u"\r\n"},
      {u"a\rb\nc\r\nd", u"a\r\nb\r\nc\r\nd\r\n"},
      {u"\n\r", u"\r\n\r\n"},
      {u"\r\r\n\n", u"\r\n\r\n\r\n"},
      {u"a\r", u"a\r\n"},
      {std::u16string(u"a\0b\n\0", 5), std::u16string(u"a\0b\r\n\0\r\n", 8)},
      // units that only look like CR or LF in some of their bits, and tabs near line ends
      {u"\u800D\u010A\uFF0D\u000E\t\u0009\u000B\n", u"\u800D\u010A\uFF0D\u000E\t\u0009\u000B\r\n"},
  };
  for (const auto& c : cases) {
    for (size_t split = 0; split <= c.text.size(); ++split) {
      LineEndNormalizer normalizer;
      std::u16string out;
      normalizer.Add(std::u16string_view(c.text).substr(0, split), out);
      normalizer.Add(std::u16string_view(c.text).substr(split), out);
      normalizer.Finish(out);
      EXPECT_EQ(out, c.lines) << "split at " << split;
    }
  }
  // A line end at each position of a run scanned four units at a time.
  for (size_t at = 0; at < 13; ++at) {
    for (const char16_t* end : {u"\r", u"\n", u"\r\n"}) {
      std::u16string text(13, u'x');
      text.replace(at, 1, end);
      std::u16string expected(13, u'x');
      expected.replace(at, 1, u"\r\n");
      LineEndNormalizer normalizer;
      std::u16string out;
      normalizer.Add(text, out);
      normalizer.Finish(out);
      EXPECT_EQ(out, expected + (at == 12 ? u"" : u"\r\n")) << at;
    }
  }
}
