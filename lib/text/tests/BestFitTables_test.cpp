// The generated best-fit tables as the code pages use them, without the published files:
// every entry is what its page writes, the single-byte pages decode as the tables say, and
// the examples the platform is known for.
#include "text/BestFitTables.h"

#include "tests/support/TestUtils.h"
#include "text/CodePages.h"
#include "text/SbcsTables.h"

#include <gtest/gtest.h>

#include <string>

using namespace text;
using testsupport::Hex;

namespace {

std::string BytesOf(unsigned bytes) {
  if (bytes < 0x100) return std::string(1, static_cast<char>(bytes));
  return {static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)};
}

}  // namespace

TEST(BestFitTables, EveryEntryIsWhatItsPageWrites) {
  unsigned previous = 0;
  for (const BestFitPage& page : BestFitPages()) {
    SCOPED_TRACE(page.codePage);
    EXPECT_LT(previous, page.codePage);
    previous = page.codePage;
    EXPECT_EQ(FindBestFit(page.codePage), &page);
    ASSERT_FALSE(page.entries.empty());
    char16_t last = 0;
    for (const BestFitEntry& e : page.entries) {
      EXPECT_TRUE(e.character > last || &e == page.entries.data())
          << "not ascending at U+" << std::hex << unsigned{e.character};
      last = e.character;
      const std::u16string c(1, e.character);
      const std::string bytes = BytesOf(e.bytes);
      // A best fit: the bytes read back as another character.
      EXPECT_NE(BytesToText(page.codePage, bytes), c) << "U+" << std::hex << unsigned{e.character};
      const std::string written = TextToBytes(page.codePage, c);
      const std::u16string read = BytesToText(page.codePage, bytes);
      const bool lineBreak = read == u"\r" || read == u"\n";  // mended: never a bare line break
      EXPECT_EQ(Hex(written), Hex(lineBreak ? "?" : bytes)) << "U+" << std::hex << unsigned{e.character};
    }
    if (page.bytes != nullptr) {
      const SbcsTable* table = FindSbcsTable(page.codePage);
      ASSERT_NE(table, nullptr);
      for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(unsigned{table->toUnicode[b]}, unsigned{page.bytes[b]}) << "byte " << std::hex << b;
    }
  }
  EXPECT_EQ(FindBestFit(437), nullptr);
  EXPECT_EQ(FindBestFit(1361), nullptr);  // Johab: published, but not a supported page
}

TEST(BestFitTables, KnownBestFitsOfThePlatform) {
  const struct {
    unsigned cp;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {1252, u"\u0100\u0141\u221E\uFF21\uFF41", "AL8Aa"},  // Ā Ł ∞ Ａ ａ
      {1252, u"\u4E00\u0391", "??"},                       // no best fit: "?"
      {1250, u"\u0100", "A"},
      {1251, u"\u00C0\u221E", "A?"},
      {932, u"\u00A2\u00A3\u00AC\u00B5", "\x81\x91\x81\x92\x81\xCA\x83\xCA"},  // ¢ £ ¬ µ
      {932, u"\u2015\uFF5E", "\x81\x5C\x81\x60"},
      // ICU's own fallbacks for these are not the platform's.
      {932, u"\u2014\u301C\uF86F", "???"},
      {936, u"\uFFE9\uFFEA\uFFEB\uFFEC\uFFEE", "?????"},  // not ESC, CAN, SUB, EM, TAB
      // A page without a published best fit keeps ICU's: mu as MICRO SIGN's byte in 437.
      {437, u"\u03BC", "\xE6"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(TextToBytes(c.cp, c.text)), Hex(c.bytes)) << c.cp;
}
