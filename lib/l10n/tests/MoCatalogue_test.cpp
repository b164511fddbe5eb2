// The MO reader: both byte orders, the charset rule, and damaged or hostile files that must
// read as "no catalogue" without touching memory outside the data.
#include "l10n/MoCatalogue.h"

#include "tests/support/MoWriter.h"

#include <gtest/gtest.h>

using namespace l10n;
using l10ntest::MakeMo;
using l10ntest::Put32;

namespace {

const l10ntest::Entries SampleEntries = {
    {"", l10ntest::Utf8Header},
    {"Convert", "Konvertiere"},
    {"Destination directory: \n %s \ndoes not exist - Create?",
     "Ziel-Verzeichnis:\n %s\nexistiert noch nicht - Anlegen?"},
    {std::string("file\0files", 10), std::string("Datei\0Dateien", 13)},
    {"Über",
     "\xC3\x9C"
     "ber"},
};

TEST(MoCatalogue, ReadsBothByteOrders) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::optional<MoCatalogue> mo = MoCatalogue::Parse(MakeMo(SampleEntries, bigEndian));
    ASSERT_TRUE(mo);
    EXPECT_EQ(mo->size(), SampleEntries.size());
    EXPECT_EQ(mo->Find("Convert"), "Konvertiere");
    EXPECT_EQ(mo->Find("Destination directory: \n %s \ndoes not exist - Create?"),
              "Ziel-Verzeichnis:\n %s\nexistiert noch nicht - Anlegen?");
    EXPECT_EQ(mo->Find("file"), "Datei");  // a plural entry: its singular forms
    EXPECT_EQ(mo->Find("Über"), "Über");
    EXPECT_EQ(mo->Header(), l10ntest::Utf8Header);
    EXPECT_FALSE(mo->Find("convert"));
    EXPECT_FALSE(mo->Find("Convert "));
    EXPECT_FALSE(mo->Find("files"));
  }
}

// The file's order is not trusted: unsorted entries are still found, and of two equal
// keys the first one counts.
TEST(MoCatalogue, UnsortedAndRepeatedKeys) {
  const std::optional<MoCatalogue> mo =
      MoCatalogue::Parse(MakeMo({{"b", "B"}, {"", l10ntest::Utf8Header}, {"c", "C1"}, {"a", "A"}, {"c", "C2"}}));
  ASSERT_TRUE(mo);
  EXPECT_EQ(mo->Find("a"), "A");
  EXPECT_EQ(mo->Find("b"), "B");
  EXPECT_EQ(mo->Find("c"), "C1");
  EXPECT_EQ(mo->size(), 4u);
}

TEST(MoCatalogue, EmptyCatalogueHasNoHeader) {
  const std::optional<MoCatalogue> mo = MoCatalogue::Parse(MakeMo({}));
  ASSERT_TRUE(mo);
  EXPECT_EQ(mo->Header(), "");
  EXPECT_FALSE(mo->Find(""));
}

TEST(MoCatalogue, DamagedFilesAreNoCatalogue) {
  const std::string good = MakeMo(SampleEntries);
  const std::uint32_t n = static_cast<std::uint32_t>(SampleEntries.size());
  const std::size_t keyTable = 28, valueTable = 28 + 8 * n;
  const struct {
    const char* name;
    std::size_t at;
    std::uint32_t value;
  } cases[] = {
      {"wrong magic", 0, 0x950412DF},
      {"revision 1", 4, 1},
      {"major revision 1", 4, 0x10000},
      {"count past the end", 8, n + 1},
      {"count that overflows 32 bits", 8, 0xFFFFFFFF},
      {"key table past the end", 12, static_cast<std::uint32_t>(good.size())},
      {"value table wraps around", 16, 0xFFFFFFF8},
      {"key length past the end", keyTable + 8, static_cast<std::uint32_t>(good.size())},
      {"key offset past the end", keyTable + 12, static_cast<std::uint32_t>(good.size()) + 1},
      {"offset plus length wraps around", valueTable + 12, 0xFFFFFFF0},
      {"last value past the end", valueTable + 8 * (n - 1), 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    std::string bad = good;
    Put32(bad, c.at, c.value, false);
    EXPECT_FALSE(MoCatalogue::Parse(bad)) << c.name;
  }
  EXPECT_FALSE(MoCatalogue::Parse("")) << "empty file";
  EXPECT_FALSE(MoCatalogue::Parse(std::string(64, '\xFF'))) << "noise";
  EXPECT_FALSE(MoCatalogue::Parse("msgid \"\"\nmsgstr \"\"\n")) << "a .po file";
}

// Every truncation of a catalogue either reads as no catalogue or, when only the final NUL
// is gone, still finds all its texts; none reads outside the data (checked under ASan).
TEST(MoCatalogue, EveryTruncation) {
  for (const bool bigEndian : {false, true}) {
    const std::string good = MakeMo(SampleEntries, bigEndian);
    for (std::size_t size = 0; size < good.size(); ++size) {
      // A copy of exactly `size` bytes, so that a read past it is a heap overflow.
      const std::string cut = good.substr(0, size);
      const std::optional<MoCatalogue> mo = MoCatalogue::Parse(cut);
      if (size + 1 < good.size())
        EXPECT_FALSE(mo) << "size " << size;
      else
        EXPECT_TRUE(mo && mo->Find("Über") == "Über") << "size " << size;
    }
  }
}

TEST(MoCatalogue, DeclaresUtf8) {
  const struct {
    const char* header;
    bool utf8;
  } cases[] = {
      {"Content-Type: text/plain; charset=UTF-8\n", true},
      {"MIME-Version: 1.0\ncontent-type:   text/plain; CHARSET=utf-8  \nX-Other: 1\n", true},
      {"Content-Type: text/plain; charset=UTF-8", true},
      {"Content-Type: text/plain; charset=ISO-8859-1\n", false},
      {"Content-Type: text/plain; charset=UTF-16\nX-Note: charset=UTF-8\n", false},
      {"X-Content-Type: text/plain; charset=UTF-8\n", false},
      {"Content-Type:text/plain; charset=UTF-8\n", false},  // the field name and ": "
      {"Project-Id-Version: x\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DeclaresUtf8(c.header), c.utf8) << c.header;
}

}  // namespace
