// The streaming transcoder against the whole-text conversion (decode all, split lines, encode
// all) on texts cut at every position, its errors, and the line-end rule on its own.
#include "codeshift/engine/StreamTranscoder.h"

#include "codeshift/engine/tests/EngineTestSupport.h"
#include "text/CodePages.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

#include <random>

using codeshift::LineEndNormalizer;
using codeshift::StreamTranscoder;
using enginetest::ErrorOf;
using enginetest::Hex;
using enginetest::kNoMapping;
using enginetest::WholeText;

namespace {

std::string Streamed(StreamTranscoder& t, const std::string& bytes, std::initializer_list<size_t> cuts) {
  std::string out;
  size_t from = 0;
  for (size_t cut : cuts) {
    t.Convert(std::string_view(bytes).substr(from, cut - from), out);
    from = cut;
  }
  t.Convert(std::string_view(bytes).substr(from), out);
  t.Finish(out);
  return out;
}

// Text with line ends of every kind, letters of several scripts, a surrogate pair and U+0000.
std::u16string RandomText(std::mt19937& rng, size_t length) {
  static const char16_t kPieces[] = u"aZ \r\n\t\u00E9\u00DF\u20AC\u0416\u03A9\u3042\u6F22\uFF21";
  std::u16string text;
  while (text.size() < length) {
    const unsigned pick = rng() % 20;
    if (pick == 0) {
      text += u"\U0001F600";
    } else if (pick == 1) {
      text += u"\r\n";
    } else if (pick == 2) {
      text += char16_t(0);
    } else {
      text += kPieces[rng() % (std::size(kPieces) - 1)];
    }
  }
  return text;
}

}  // namespace

TEST(StreamTranscoder, GivesTheWholeTextResultWhereverTheBlocksAreCut) {
  const struct {
    unsigned source, target;
  } pairs[] = {
      {1252, 65001}, {65001, 1252}, {1200, 65001},  {1201, 1200},   {65001, 65001}, {1200, 1200},
      {932, 65001},  {65001, 932},  {50220, 65001}, {65001, 50220}, {437, 1201},    {65001, 37},
  };
  std::mt19937 rng(7);
  for (const auto& p : pairs) {
    StreamTranscoder t(p.source, p.target);  // one transcoder for every text of the pair
    for (size_t length : {0, 1, 2, 3, 7, 19, 40}) {
      std::string bytes = text::TextToBytes(p.source, RandomText(rng, length));
      if (p.source == 1252 || p.source == 932)  // any bytes at all, undefined ones included
        for (int i = 0; i < 6; ++i) bytes.insert(bytes.begin() + rng() % (bytes.size() + 1), char(rng()));
      const std::string expected = WholeText(p.source, p.target, bytes);
      for (size_t a = 0; a <= bytes.size(); ++a) {
        EXPECT_EQ(Hex(Streamed(t, bytes, {a})), Hex(expected))
            << p.source << "->" << p.target << " cut at " << a << " of " << Hex(bytes);
        const size_t b = std::min(bytes.size(), a + 1 + rng() % 3);
        EXPECT_EQ(Hex(Streamed(t, bytes, {a, b})), Hex(expected)) << p.source << "->" << p.target;
      }
    }
  }
}

TEST(StreamTranscoder, LargeBlocksAndManySmallOnesAgree) {
  std::mt19937 rng(3);
  const std::string bytes = text::TextToBytes(65001, RandomText(rng, 100000));
  const std::string expected = WholeText(65001, 1200, bytes);
  StreamTranscoder t(65001, 1200);
  std::string out;
  t.Convert(bytes, out);
  t.Finish(out);
  EXPECT_TRUE(out == expected);
  out.clear();
  for (size_t i = 0; i < bytes.size(); i += 997) t.Convert(std::string_view(bytes).substr(i, 997), out);
  t.Finish(out);
  EXPECT_TRUE(out == expected);
}

TEST(StreamTranscoder, BytesThatGiveNoCharacterOrAreInvalidFail) {
  const struct {
    unsigned source;
    std::string bytes;
    std::string utf8;  // empty: the text fails
  } cases[] = {
      {1200, "A", ""},
      {1201, std::string("\0", 1), ""},
      {1200, std::string("A\0B", 3), "A\r\n"},  // an odd last byte is dropped
      {65001, "\xC3", ""},                      // cut short at the end
      {65001, "ok\xC0\xAF", ""},                // overlong
      {65001, "\xED\xA0\x80", ""},              // an encoded surrogate
      {65001, "ok\xC3\xA4", "ok\xC3\xA4\r\n"},
      {1252, "\x81", "\xC2\x81\r\n"},
      {50220, "\x1B$B", ""},  // a shift sequence alone gives no character
      {50220, "FB", "FB\r\n"},
      {1200, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    StreamTranscoder t(c.source, 65001);
    std::string out;
    if (c.utf8.empty() && !c.bytes.empty()) {
      EXPECT_EQ(ErrorOf([&] {
                  t.Convert(c.bytes, out);
                  t.Finish(out);
                }),
                kNoMapping);
    } else {
      t.Convert(c.bytes, out);
      t.Finish(out);
      EXPECT_EQ(Hex(out), Hex(c.utf8));
    }
    // Ready for the next text after an error as after a success.
    out.clear();
    t.Convert(text::TextToBytes(c.source, u"x\n"), out);
    t.Finish(out);
    EXPECT_EQ(out, "x\r\n");
  }
  EXPECT_EQ(ErrorOf([] { StreamTranscoder(1234, 65001); }), "Invalid code page");
  EXPECT_EQ(ErrorOf([] { StreamTranscoder(65001, 0); }), "Invalid code page");
}

TEST(StreamTranscoder, AnErrorHalfWayLeavesNoStateForTheNextText) {
  StreamTranscoder t(65001, 1252);
  std::string out;
  t.Convert("caf\xC3", out);  // a sequence left open
  EXPECT_EQ(ErrorOf([&] { t.Convert("(", out); }), kNoMapping);
  out.clear();
  t.Convert("\xC3\xA9\r", out);
  t.Finish(out);
  EXPECT_EQ(Hex(out), Hex("\xE9\r\n"));
  out.clear();
  t.Convert("a\r", out);
  t.Reset();  // a cancelled text: its CR does not swallow the next text's LF
  t.Convert("\nb", out);
  out.clear();
  t.Reset();
  t.Convert("\nb", out);
  t.Finish(out);
  EXPECT_EQ(out, "\r\nb\r\n");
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

// Every character a page writes as something that does not read back as itself is counted,
// on the kernel path (single-byte pages) and the generic one (multi-byte pages) alike, and
// the first one is placed by its offset in the source's bytes, wherever the blocks are cut.
TEST(StreamTranscoder, CountsAndPlacesTheCharactersThePageReplaces) {
  const struct {
    unsigned source, target;
  } pairs[] = {{65001, 1252}, {1200, 1251}, {65001, 437}, {65001, 932}, {1200, 936}, {1201, 949}, {65001, 950}};
  std::mt19937 rng(11);
  for (const auto& p : pairs) {
    StreamTranscoder t(p.source, p.target);
    for (size_t length : {0, 5, 40, 300}) {
      const std::u16string text = RandomText(rng, length) + u"\u0100\u00A2\U0001F600x";
      const std::string bytes = text::TextToBytes(p.source, text);
      // The oracle: a character is replaced when its bytes in the page do not read back as it.
      std::uint64_t count = 0, first = 0, at = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        const size_t units = (text[i] & 0xFC00) == 0xD800 ? 2 : 1;
        const std::u16string c = text.substr(i, units);
        if (c != u"\r" && c != u"\n" && text::BytesToText(p.target, text::TextToBytes(p.target, c)) != c &&
            count++ == 0)
          first = at;
        at += text::TextToBytes(p.source, c).size();
        i += units - 1;
      }
      for (size_t a : {size_t{0}, bytes.size() / 3, bytes.size() / 2 + 1}) {
        Streamed(t, bytes, {a});
        EXPECT_EQ(t.Replaced().count, count) << p.source << "->" << p.target << " length " << length;
        if (count > 0) {
          EXPECT_EQ(t.Replaced().firstOffset, first) << p.source << "->" << p.target;
        }
      }
    }
  }
}

// LINE and PARAGRAPH SEPARATOR end a line in a page that lacks them; invisible formatting
// characters are written as the page's "?" and counted; no character but a line break
// becomes a CR or LF byte. On the kernel path (single-byte pages) and the generic one alike.
TEST(StreamTranscoder, SeparatorsEndLinesAndInvisibleCharactersAreReplaced) {
  const std::u16string text = u"a\u2028b\r\u2029c\u200Bd\uFEFFe\u25D9f\u202Eg";
  const struct {
    unsigned target;
    std::string bytes;
  } cases[] = {
      {1252, "a\r\nb\r\n\r\nc?d?e?f?g\r\n"},
      {437, "a\r\nb\r\n\r\nc?d?e?f?g\r\n"},
      {932, "a\r\nb\r\n\r\nc?d?e?f?g\r\n"},
      {936, "a\r\nb\r\n\r\nc?d?e?f?g\r\n"},
      // GB18030 has them all: kept.
      {54936, text::TextToBytes(54936, u"a\u2028b\r\n\u2029c\u200Bd\uFEFFe\u25D9f\u202Eg\r\n")},
  };
  for (const auto& c : cases) {
    for (unsigned source : {65001u, 1200u}) {
      SCOPED_TRACE(testing::Message() << source << " -> " << c.target);
      StreamTranscoder t(source, c.target);
      const std::string bytes = text::TextToBytes(source, text);
      EXPECT_EQ(Hex(Streamed(t, bytes, {bytes.size() / 2})), Hex(c.bytes));
      EXPECT_EQ(t.Replaced().count, c.target == 54936 ? 0u : 4u);
    }
  }
  // 936's halfwidth arrows: "?" (ICU's own fallbacks wrote ESC, CAN, SUB, EM and TAB).
  StreamTranscoder t(65001, 936);
  EXPECT_EQ(Hex(Streamed(t, "\xEF\xBF\xA9\xEF\xBF\xAE", {})), Hex("??\r\n"));
  EXPECT_EQ(t.Replaced().count, 2u);
}
