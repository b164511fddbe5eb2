// The code page catalogue: display texts, order, duplicates and a failing enumeration.
#include "codeshift/engine/CodePageCatalogue.h"

#include "text/CodePages.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

using codeshift::CodePageEntry;
using codeshift::CodePageEntryText;
using codeshift::ListCodePages;

// Each system name reduces to the text after its first opening parenthesis up to the first closing
// one, then " - (number)" with the number taken from the argument: "870   (IBM EBCDIC -
// Multilingual/ROECE (Latin-2))" keeps the inner "(Latin-2" and loses both closers, while a name
// without a parenthesis, or an empty one, gives an empty description.
TEST(CodePageCatalogue, DisplayTextsFromSystemNames) {
  const struct {
    const char16_t* systemName;
    unsigned number;
    const char16_t* text;
  } cases[] = {
      {u"1200  (Unicode)", 1200, u"Unicode - (1200)"},
      {u"28591 (ISO 8859-1 Latin I)", 28591, u"ISO 8859-1 Latin I - (28591)"},
      {u"870   (IBM EBCDIC - Multilingual/ROECE (Latin-2))", 870, u"IBM EBCDIC - Multilingual/ROECE (Latin-2 - (870)"},
      {u"1234 ((Double))", 1234, u"Double - (1234)"},
      {u"Word", 1234, u" - (1234)"},
      {u"", 1234, u" - (1234)"},
      {u"7  \t(Tab)\x01", 7, u"Tab - (7)"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::ToUtf8(CodePageEntryText(c.systemName, c.number)), util::ToUtf8(c.text));
}

// The target starts with a stray entry, so matching the supported-page count shows the listing
// replaces what was there rather than appending.
TEST(CodePageCatalogue, ListsEveryPageOnceInCaseInsensitiveOrder) {
  std::vector<CodePageEntry> entries = {{u"left over", 1}};
  ASSERT_TRUE(ListCodePages(entries));
  ASSERT_EQ(entries.size(), text::SupportedCodePages().size());
  // A strict less-than between neighbours also proves that no two entries share a text.
  for (size_t i = 1; i < entries.size(); ++i)
    EXPECT_LT(util::CompareTextNoCase(entries[i - 1].text, entries[i].text), 0) << i;
  std::set<unsigned> numbers;
  for (const CodePageEntry& e : entries) {
    numbers.insert(e.number);
    // Each listed text is rebuilt from the page's system name, so the list and CodePageEntryText
    // cannot drift apart.
    EXPECT_EQ(e.text, CodePageEntryText(text::CodePageSystemName(e.number), e.number));
  }
  EXPECT_EQ(numbers.size(), entries.size());
  const auto find = [&](const char16_t* text) {
    return std::find_if(entries.begin(), entries.end(), [&](const CodePageEntry& e) { return e.text == text; });
  };
  ASSERT_NE(find(u"ANSI - Latin I - (1252)"), entries.end());
  EXPECT_EQ(find(u"ANSI - Latin I - (1252)")->number, 1252u);
  EXPECT_EQ(find(u"Unicode - (1200)")->number, 1200u);
  EXPECT_EQ(find(u"UTF-8 - (65001)")->number, 65001u);
  // 437 is the smaller number, yet "ANSI" sorts before "OEM", so the order follows the text.
  EXPECT_LT(find(u"ANSI - Latin I - (1252)"), find(u"OEM - United States - (437)"));  // by text, not number

  // One page looked up alone is its entry in the list; a number the list lacks is none.
  for (const CodePageEntry& e : entries) {
    const std::optional<CodePageEntry> alone = codeshift::FindCodePageEntry(e.number);
    ASSERT_TRUE(alone.has_value()) << e.number;
    EXPECT_EQ(alone->text, e.text);
  }
  // 0, 1 and 1234 are not listed pages, and 65002 is one past UTF-8's 65001.
  for (unsigned missing : {0u, 1u, 1234u, 65002u}) EXPECT_FALSE(codeshift::FindCodePageEntry(missing)) << missing;
}

// The injected enumerator hands over raw strings. Non-numbers, the empty string, the hex form and
// 1234 are all refused quietly, since add still answers true. The second "1252" is dropped, and
// the three kept entries come back sorted by text (A, O, U), not in the order they were added.
TEST(CodePageCatalogue, SkipsInvalidNumbersAndDropsDuplicates) {
  std::vector<CodePageEntry> entries;
  ASSERT_TRUE(ListCodePages(entries, [](bool (*add)(std::u16string_view)) {
    for (const char16_t* number : {u"1252", u"abc", u"1234", u"", u"437", u"1252", u"0x4E4", u"1200"})
      EXPECT_TRUE(add(number));
    return true;
  }));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, u"ANSI - Latin I - (1252)");
  EXPECT_EQ(entries[1].text, u"OEM - United States - (437)");
  EXPECT_EQ(entries[2].text, u"Unicode - (1200)");
}

// When the enumerator reports failure, the earlier entry survives, even though two pages were
// already added.
TEST(CodePageCatalogue, FailingEnumerationLeavesTheTargetAlone) {
  std::vector<CodePageEntry> entries = {{u"kept", 7}};
  EXPECT_FALSE(ListCodePages(entries, [](bool (*add)(std::u16string_view)) {
    add(u"1252");
    add(u"850");
    return false;
  }));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, u"kept");
  EXPECT_EQ(entries[0].number, 7u);

  // What the failed listing gathered, and an entry added outside any listing, never reach
  // the next listing.
  codeshift::AddCodePageEntry(u"437");
  EXPECT_TRUE(ListCodePages(entries, [](bool (*add)(std::u16string_view)) {
    add(u"1251");
    return true;
  }));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].number, 1251u);
}
