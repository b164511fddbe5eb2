// Trimming, list splitting and case-insensitive comparison.
#include "util/StringUtils.h"

#include <gtest/gtest.h>

#include <vector>

using namespace util;

namespace {

struct TrimCase {
  const char* name;
  std::u16string_view text;
  char16_t c;
  std::u16string_view leading;
  std::u16string_view trailing;
};

const TrimCase kTrimCases[] = {
    {"closing bracket", u"(Latin I))", u')', u"(Latin I))", u"(Latin I"},
    {"opening brackets", u"((x", u'(', u"x", u"((x"},
    {"empty", u"", u')', u"", u""},
    {"only that character", u"))))", u')', u"", u""},
    {"inner run stays", u")a)b)", u')', u"a)b)", u")a)b"},
    {"other character untouched", u"  x  ", u')', u"  x  ", u"  x  "},
};

TEST(StringUtils, TrimRemovesOnlyTheRunAtTheEdge) {
  for (const TrimCase& c : kTrimCases) {
    EXPECT_EQ(TrimLeadingChar(c.text, c.c), c.leading) << c.name;
    EXPECT_EQ(TrimTrailingChar(c.text, c.c), c.trailing) << c.name;
  }
}

struct ListCase {
  const char* name;
  std::u16string list;
  std::vector<std::u16string> items;  // taken in order until the list is empty
};

TEST(StringUtils, TakeNextItemSplitsAtEachSeparator) {
  const ListCase cases[] = {
      {"two separators in a row", u"a;;b", {u"a", u"", u"b"}},
      {"leading separator", u";a", {u"", u"a"}},
      {"no separator", u"abc", {u"abc"}},
      {"items not trimmed", u"*.txt; *.doc", {u"*.txt", u" *.doc"}},
      {"trailing separator gives no empty item", u"a;", {u"a"}},
      {"only a separator", u";", {u""}},
  };
  for (const ListCase& c : cases) {
    std::u16string list = c.list;
    std::vector<std::u16string> taken;
    while (!list.empty() && taken.size() < 10) taken.push_back(TakeNextItem(list, u';'));
    EXPECT_EQ(taken, c.items) << c.name;
  }
}

TEST(StringUtils, TakeNextItemOfEmptyListIsEmpty) {
  std::u16string list;
  EXPECT_EQ(TakeNextItem(list, u';'), u"");
  EXPECT_EQ(list, u"");
}

struct CompareCase {
  const char* name;
  std::u16string_view a;
  std::u16string_view b;
  int sign;
};

TEST(StringUtils, CompareTextNoCaseFoldsCase) {
  const CompareCase cases[] = {
      {"ascii", u"/Data/Texts", u"/data/TEXTS", 0},
      {"umlaut", u"\u00C4rger", u"\u00E4RGER", 0},
      {"sharp s folds to ss", u"Stra\u00DFe", u"STRASSE", 0},
      {"final sigma", u"\u03A3\u039F\u03A6\u039F\u03A3", u"\u03C3\u03BF\u03C6\u03BF\u03C2", 0},
      {"Kelvin sign against ASCII", u"\u212A.txt", u"k.TXT", 0},
      {"ordered by the folded (lower) case", u"_", u"A", -1},
      {"order ignores case", u"a", u"B", -1},
      {"order ignores case reversed", u"b", u"A", 1},
      {"shorter first", u"abc", u"ABCD", -1},
      {"empty", u"", u"", 0},
      {"empty first", u"", u"a", -1},
  };
  for (const CompareCase& c : cases) {
    const int r = CompareTextNoCase(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name;
    EXPECT_EQ(SameTextNoCase(c.a, c.b), c.sign == 0) << c.name;
  }
}

struct PrefixCase {
  const char* name;
  std::u16string_view text;
  std::u16string_view prefix;
  bool starts;
};

TEST(StringUtils, StartsWithNoCaseComparesTheHeadOfPrefixLength) {
  const PrefixCase cases[] = {
      {"other case", u"/DATA/Texts/", u"/data/", true},
      {"equal", u"/data/", u"/Data/", true},
      {"text shorter than prefix", u"/data", u"/data/", false},
      {"different head", u"/data2/", u"/data/", false},
      {"empty prefix", u"/data", u"", true},
      {"umlaut", u"/\u00C4rger/x/", u"/\u00E4rger/", true},
      // The head is cut by length in code units, so a fold that changes length does not match.
      {"sharp s against ss", u"/STRASSE/x/", u"/stra\u00DFe/", false},
  };
  for (const PrefixCase& c : cases) EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.starts) << c.name;
}

}  // namespace

namespace {

// A name on a line of a log can neither end the line, send a terminal sequence nor
// reorder the text around it; other characters stay as they are.
TEST(StringUtils, EscapeForDisplay) {
  struct Case {
    std::u16string_view text;
    std::u16string_view shown;
  };
  const Case cases[] = {
      {u"a\r\nb\tc", u"a\\r\\nb\\tc"},
      {u"\x1B[31m\x07\x7F\x01", u"\\x1B[31m\\x07\\x7F\\x01"},
      {u"\u009B2J\u0085", u"\\u009B2J\\u0085"},
      {u"evil\u202Etxt.exe", u"evil\\u202Etxt.exe"},
      {u"\u202A\u202B\u202C\u202D", u"\\u202A\\u202B\\u202C\\u202D"},
      {u"\u2066x\u2067y\u2068z\u2069", u"\\u2066x\\u2067y\\u2068z\\u2069"},
      {u"\u2065\u206A\u2029\u200F", u"\u2065\u206A\u2029\u200F"},  // neighbours are not overrides
      {u"raw\xDC9B\xDCE9", u"raw\\x9B\xDCE9"},                     // a stray C1 byte of a name that is not UTF-8
      {u"caf\u00E9 \U0001F600", u"caf\u00E9 \U0001F600"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForDisplay(c.text), c.shown);
  // A window message keeps its CR LF breaks as line ends; a lone CR or LF is still escaped.
  EXPECT_EQ(EscapeForDisplay(u"Error:\r\na\nb\r", true), u"Error:\na\\nb\\r");
}

}  // namespace
