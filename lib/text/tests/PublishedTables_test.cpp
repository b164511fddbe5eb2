// The code pages against the platform maker's published tables, when they are at hand
// (CODESHIFT_REFERENCE_DIR, or ../shared/reference/code-pages beside the source tree):
// every byte of every single-byte page, every valid sequence of the double-byte pages, and
// the character each best-fit page writes for every BMP character. Without the files the
// tests are skipped; the tables derived from them are tested in BestFitTables_test.cpp.
#include "tests/support/TestUtils.h"
#include "text/BestFitTables.h"
#include "text/CodePages.h"
#include "text/SbcsTables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace text;
using testsupport::Hex;

namespace {

namespace fsys = std::filesystem;

fsys::path ReferenceDir() {
  if (const char* dir = std::getenv("CODESHIFT_REFERENCE_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fsys::path(CS_SOURCE_DIR) / ".." / "shared" / "reference" / "code-pages";
}

// The records of a published file, comments ('#' or ';') left out, as numbers.
std::vector<std::vector<std::string>> Records(const fsys::path& file, char comment) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::vector<std::string>> records;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find(comment));
    std::istringstream fields(line);
    std::vector<std::string> record;
    for (std::string field; fields >> field;) record.push_back(field);
    if (!record.empty()) records.push_back(record);
  }
  return records;
}

unsigned Number(const std::string& field) { return static_cast<unsigned>(std::stoul(field, nullptr, 16)); }

// A two-column vendor table (pc/, windows/): bytes (lead << 8 | trail) to character;
// undefined bytes and lead bytes have no second column.
std::map<unsigned, char16_t> VendorTable(const fsys::path& file) {
  std::map<unsigned, char16_t> map;
  for (const auto& r : Records(file, '#'))
    if (r.size() >= 2) map[Number(r[0])] = static_cast<char16_t>(Number(r[1]));
  return map;
}

// A best-fit file: its decoding (MBTABLE and DBCSTABLEs) and its WCTABLE.
struct BestFitFile {
  bool singleByte = true;
  std::map<unsigned, char16_t> decode;
  std::map<char16_t, unsigned> encode;
};

BestFitFile ReadBestFit(const fsys::path& file) {
  BestFitFile f;
  const auto records = Records(file, ';');
  std::vector<unsigned> leads;
  int rangesLeft = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    std::string tag = r[0];
    for (char& ch : tag) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto take = [&](auto each) {
      const size_t count = std::stoul(r[1]);
      for (size_t k = 0; k < count; ++k) each(records[++i]);
    };
    if (tag == "CPINFO") {
      f.singleByte = r[1] == "1";
    } else if (tag == "MBTABLE") {
      take([&](const auto& m) { f.decode[Number(m[0])] = static_cast<char16_t>(Number(m[1])); });
    } else if (tag == "DBCSRANGE") {
      rangesLeft = std::stoi(r[1]);
    } else if (tag == "DBCSTABLE") {
      const unsigned lead = leads.front();
      leads.erase(leads.begin());
      take([&](const auto& m) { f.decode[lead << 8 | Number(m[0])] = static_cast<char16_t>(Number(m[1])); });
    } else if (tag == "WCTABLE") {
      take([&](const auto& m) { f.encode[static_cast<char16_t>(Number(m[0]))] = Number(m[1]); });
    } else if (tag == "ENDCODEPAGE") {
      break;
    } else if (rangesLeft > 0 && leads.empty() && r.size() == 2 && tag != "CODEPAGE") {
      for (unsigned lead = Number(r[0]); lead <= Number(r[1]); ++lead) leads.push_back(lead);
      --rangesLeft;
    }
  }
  return f;
}

std::string BytesOf(unsigned bytes) {
  if (bytes < 0x100) return std::string(1, static_cast<char>(bytes));
  return {static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF)};
}

// What the program deliberately writes in place of the published bytes (see the stray-byte
// mends): a character that is not a line break is never written as a CR or LF byte.
std::string MendedBytes(unsigned codePage, char16_t c, std::string published) {
  const std::string cr = TextToBytes(codePage, u"\r"), lf = TextToBytes(codePage, u"\n");
  if (c != u'\r' && c != u'\n' && (published == cr || published == lf)) return TextToBytes(codePage, u"?");
  return published;
}

class PublishedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ReferenceDir();
    if (!fsys::exists(dir_ / "WindowsBestFit"))
      GTEST_SKIP() << "the published code page tables are not at " << dir_
                   << " (set CODESHIFT_REFERENCE_DIR to their folder)";
  }
  fsys::path dir_;
};

constexpr unsigned kOemPages[] = {437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869};
constexpr unsigned kDoubleBytePages[] = {932, 936, 949, 950};

}  // namespace

TEST_F(PublishedTables, EveryByteOfEverySingleBytePageDecodesAsPublished) {
  std::map<unsigned, std::map<unsigned, char16_t>> pages;
  for (const BestFitPage& page : BestFitPages())
    if (page.bytes != nullptr)
      pages[page.codePage] =
          ReadBestFit(dir_ / "WindowsBestFit" / ("bestfit" + std::to_string(page.codePage) + ".txt")).decode;
  for (unsigned cp : kOemPages) pages[cp] = VendorTable(dir_ / "pc" / ("cp" + std::to_string(cp) + ".txt"));
  for (const auto& [cp, published] : pages) {
    SCOPED_TRACE(cp);
    int matching = 0;
    for (unsigned b = 0; b < 256; ++b) {
      const auto it = published.find(b);
      const char16_t expected = it != published.end() ? it->second : char16_t{0xFFFD};
      const std::u16string got = BytesToText(cp, std::string(1, static_cast<char>(b)));
      EXPECT_EQ(got, std::u16string(1, expected)) << "byte " << std::hex << b;
      // Written back: a defined byte is its character's own byte.
      if (expected != 0xFFFD) {
        EXPECT_EQ(Hex(TextToBytes(cp, got)), Hex(std::string(1, static_cast<char>(b)))) << "byte " << std::hex << b;
      }
      matching += got == std::u16string(1, expected);
    }
    std::cout << "[ decoded  ] " << cp << ": " << matching << " of 256 bytes as published\n";
  }
}

TEST_F(PublishedTables, EveryValidSequenceOfTheDoubleBytePagesDecodesAsPublished) {
  for (unsigned cp : kDoubleBytePages) {
    SCOPED_TRACE(cp);
    // The vendor table's sequences, and the single bytes the best-fit file adds (its double
    // bytes are the same, apart from a placeholder for lead bytes without characters).
    auto published = VendorTable(dir_ / "windows" / ("cp" + std::to_string(cp) + ".txt"));
    for (const auto& [bytes, c] :
         ReadBestFit(dir_ / "WindowsBestFit" / ("bestfit" + std::to_string(cp) + ".txt")).decode) {
      if (bytes < 0x100) published.emplace(bytes, c);
      const auto it = published.find(bytes);
      if (it != published.end()) {
        EXPECT_EQ(unsigned{it->second}, unsigned{c}) << std::hex << bytes;
      }
    }
    int matching = 0;
    CodePageDecoder decoder(cp);
    for (const auto& [bytes, c] : published) {
      const std::u16string got(decoder.Decode(BytesOf(bytes), true));
      EXPECT_EQ(got, std::u16string(1, c)) << "bytes " << std::hex << bytes;
      matching += got == std::u16string(1, c);
    }
    std::cout << "[ decoded  ] " << cp << ": " << matching << " of " << published.size()
              << " byte sequences as published\n";
  }
}

TEST_F(PublishedTables, EveryBmpCharacterOfTheBestFitPagesIsWrittenAsPublished) {
  for (const BestFitPage& page : BestFitPages()) {
    const unsigned cp = page.codePage;
    SCOPED_TRACE(cp);
    const BestFitFile file = ReadBestFit(dir_ / "WindowsBestFit" / ("bestfit" + std::to_string(cp) + ".txt"));
    CodePageEncoder encoder(cp);
    int matching = 0, mended = 0;
    for (unsigned c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char16_t unit = static_cast<char16_t>(c);
      const auto it = file.encode.find(unit);
      const std::string published = it != file.encode.end() ? BytesOf(it->second) : std::string("?");
      const std::string expected = MendedBytes(cp, unit, published);
      const std::string got(encoder.Encode(std::u16string_view(&unit, 1), true));
      EXPECT_EQ(Hex(got), Hex(expected)) << "U+" << std::hex << c;
      matching += got == published;
      mended += got != published && got == expected;
    }
    std::cout << "[ written  ] " << cp << ": " << matching << " of 63488 BMP characters as published, " << mended
              << " mended\n";
  }
}
