// Single-byte tables: every byte of every page against ICU with Windows' corrections, each
// correction in both directions, and the code page services agreeing with the tables.
#include "text/SbcsTables.h"

#include "tests/support/TestUtils.h"
#include "text/CodePages.h"

#include <unicode/ucnv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace text;

namespace {

bool IsControl(unsigned c) { return c < 0x20 || c == 0x7F; }

// ICU's own mapping of the page, opened apart from the code page services.
struct RawIcu {
  explicit RawIcu(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    cnv = ucnv_open(name, &status);
    ucnv_setFallback(cnv, true);
  }
  ~RawIcu() { ucnv_close(cnv); }
  // The byte's character, or U+FFFD when ICU finds it undefined.
  char16_t Decode(unsigned b) {
    const char byte = static_cast<char>(b);
    UChar unit[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const int32_t n = ucnv_toUChars(cnv, unit, 4, &byte, 1, &status);
    return U_SUCCESS(status) && n == 1 ? unit[0] : 0xFFFD;
  }
  // The bytes ICU writes for the unit, "?" standing in for its own substitute.
  std::string Encode(char16_t c, char question) {
    char out[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const int32_t n = ucnv_fromUChars(cnv, out, sizeof out, &c, 1, &status);
    if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
      // Unmapped: ICU's substitution writes nothing for a default-ignorable character.
      status = U_ZERO_ERROR;
      ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
      const int32_t m = ucnv_fromUChars(cnv, out, sizeof out, &c, 1, &status);
      return m == 0 ? std::string() : std::string(1, question);
    }
    return std::string(out, static_cast<size_t>(n));
  }
  UConverter* cnv;
};

std::map<unsigned, std::map<uint8_t, char16_t>> OverridesByPage() {
  std::map<unsigned, std::map<uint8_t, char16_t>> byPage;
  for (const SbcsOverride& o : WindowsOverrides()) byPage[o.codePage][o.byte] = o.character;
  return byPage;
}

}  // namespace

TEST(SbcsTables, EveryByteOfEveryPageIsIcuWithWindowsCorrections) {
  const auto overrides = OverridesByPage();
  int pages = 0;
  for (const CodePageInfo& info : SupportedCodePages()) {
    const SbcsTable* table = FindSbcsTable(info.Number);
    if (table == nullptr) continue;
    ++pages;
    SCOPED_TRACE(info.Number);
    std::array<char16_t, 256> characters{};  // what readers get without the whole table
    ASSERT_TRUE(SbcsCharacters(info.Number, characters));
    EXPECT_TRUE(std::equal(characters.begin(), characters.end(), table->toUnicode));
    RawIcu icu(info.IcuName);
    const auto pageOverrides = overrides.find(info.Number);
    for (unsigned b = 0; b < 256; ++b) {
      char16_t expected = icu.Decode(b);
      if (pageOverrides != overrides.end() && pageOverrides->second.count(static_cast<uint8_t>(b)) != 0)
        expected = pageOverrides->second.at(static_cast<uint8_t>(b));
      else if (IsControl(expected))
        continue;  // ICU's swapped PC controls: pinned by the code page services' tests
      EXPECT_EQ(static_cast<unsigned>(table->toUnicode[b]), static_cast<unsigned>(expected)) << "byte " << b;
      // The services decode through the table.
      EXPECT_EQ(BytesToText(info.Number, std::string(1, static_cast<char>(b))), std::u16string(1, expected));
    }
  }
  EXPECT_GT(pages, 60);
  std::array<char16_t, 256> characters{};
  for (unsigned cp : {932u, 936u, 949u, 950u, 50220u, 54936u, 65000u, 65001u, 1200u, 1201u, 1234u}) {
    EXPECT_EQ(FindSbcsTable(cp), nullptr) << cp;
    EXPECT_FALSE(SbcsCharacters(cp, characters)) << cp;
  }
}

// Pages with a published best fit are checked against it in PublishedTables_test.cpp and
// BestFitTables_test.cpp; the others keep ICU's fallbacks.
TEST(SbcsTables, PagesWithoutPublishedBestFitEncodeAsIcuDoesApartFromTheCorrections) {
  std::map<unsigned, std::set<char16_t>> corrected;  // characters whose byte a correction moves
  for (const SbcsOverride& o : WindowsOverrides()) {
    corrected[o.codePage].insert(o.character);
    RawIcu icu(FindCodePage(o.codePage)->IcuName);
    corrected[o.codePage].insert(icu.Decode(o.byte));
  }
  for (unsigned cp : {437u, 720u, 852u, 864u, 869u, 28592u, 37u, 20127u, 10000u}) {
    SCOPED_TRACE(cp);
    const SbcsTable* table = FindSbcsTable(cp);
    ASSERT_NE(table, nullptr);
    RawIcu icu(FindCodePage(cp)->IcuName);
    const char question = static_cast<char>(table->question);
    for (unsigned c = 0x20; c < 0x10000; ++c) {
      if (c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || corrected[cp].count(static_cast<char16_t>(c)) != 0) continue;
      std::string expected = icu.Encode(static_cast<char16_t>(c), question);
      // Never nothing (ICU drops default-ignorable characters), never a bare CR or LF byte
      // for another character.
      if (expected.empty()) expected = std::string(1, question);
      const std::string lineEnds = icu.Encode(u'\r', question) + icu.Encode(u'\n', question);
      if (expected.size() == 1 && lineEnds.find(expected[0]) != std::string::npos) expected = std::string(1, question);
      const uint16_t got = table->fromUnicode[c];
      ASSERT_NE(got, SbcsTable::kNothing) << "U+" << std::hex << c;
      ASSERT_EQ(testsupport::Hex(std::string(1, static_cast<char>(got))), testsupport::Hex(expected))
          << "U+" << std::hex << c;
    }
  }
}

TEST(SbcsTables, EachWindowsCorrectionHoldsBothWays) {
  for (const SbcsOverride& o : WindowsOverrides()) {
    SCOPED_TRACE(testing::Message() << o.codePage << " byte " << std::hex << unsigned{o.byte});
    const std::string byte(1, static_cast<char>(o.byte));
    EXPECT_EQ(BytesToText(o.codePage, byte), std::u16string(1, o.character));
    if (o.character != 0xFFFD) {
      // Written back as the byte, or as the byte the character has elsewhere (875's SUBSTITUTE).
      const std::string back = TextToBytes(o.codePage, std::u16string(1, o.character));
      if (o.codePage == 875)
        EXPECT_EQ(testsupport::Hex(back), "3F ");
      else
        EXPECT_EQ(testsupport::Hex(back), testsupport::Hex(byte));
      if (o.dropBefore) {
        // The character ICU gave the byte, which the page lacks, is no longer written as it.
        RawIcu icu(FindCodePage(o.codePage)->IcuName);
        EXPECT_EQ(TextToBytes(o.codePage, std::u16string(1, icu.Decode(o.byte))), TextToBytes(o.codePage, u"?"));
      }
    } else {
      // The character ICU gave the byte is no longer written as it.
      RawIcu icu(FindCodePage(o.codePage)->IcuName);
      EXPECT_EQ(TextToBytes(o.codePage, std::u16string(1, icu.Decode(o.byte))), "?");
    }
  }
  // The ones named by Windows' documentation, spelled out.
  EXPECT_EQ(BytesToText(437, "\xE6"), u"\u00B5");
  EXPECT_EQ(TextToBytes(437, u"\u00B5\u03BC"), "\xE6\xE6");  // mu still has its best fit
  EXPECT_EQ(BytesToText(852, "\xAA"), u"\u00AC");
  EXPECT_EQ(TextToBytes(852, u"\u00AC"), "\xAA");
  EXPECT_EQ(BytesToText(720, "\x80\x90"), u"\u0080\u0090");
  EXPECT_EQ(BytesToText(864, "\x25\x9F"), u"\u066A\uFFFD");
  EXPECT_EQ(TextToBytes(864, u"%\u066A\u200B"), "\x25\x25?");
  EXPECT_EQ(BytesToText(869, "\x88\xEF"), u"\u00B7\u0384");
  // The published tables' corrections of the ANSI, EBCDIC and Shift-JIS pages.
  EXPECT_EQ(BytesToText(1253, "\xAA\xD2\xFF"), u"\uF8F9\uF8FA\uF8FB");
  EXPECT_EQ(TextToBytes(1253, u"\uF8F9\u00AA"), "\xAA?");
  EXPECT_EQ(BytesToText(1255, "\xCA\xD9\xFF"), u"\u05BA\uF88D\uF896");
  EXPECT_EQ(BytesToText(1026, "\x9A"), u"\u00AA");
  EXPECT_EQ(TextToBytes(1026, u"\u00AA\u20BA"), "\x9A\x6F");
  EXPECT_EQ(BytesToText(875, "\xDC\x3F"), u"\u001A\u001A");
  EXPECT_EQ(BytesToText(932, "\x80\xA0\xFD\xFE\xFF\x82\xA0"), u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3\u3042");
  EXPECT_EQ(TextToBytes(932, u"\u0080\uF8F0\uF8F3\u3042"), "\x80\xA0\xFF\x82\xA0");
}

// The built-in tables are generated from ICU (tools/codepages/make_sbcs_tables.sh): they must
// still be what ICU gives, for exactly the pages ICU finds single-byte.
TEST(SbcsTables, BuiltInMappingsAreIcusOwn) {
  for (const CodePageInfo& info : SupportedCodePages()) {
    SCOPED_TRACE(info.Number);
    const std::unique_ptr<SbcsTable> icu = BuildIcuSbcsTable(info.Number);
    const SbcsIcuMapping* builtIn = FindIcuMapping(info.Number);
    ASSERT_EQ(builtIn != nullptr, icu != nullptr) << "regenerate with tools/codepages/make_sbcs_tables.sh";
    if (!icu) continue;
    const std::unique_ptr<SbcsTable> ours = SbcsTableFromIcuMapping(*builtIn);
    EXPECT_EQ(ours->question, icu->question);
    for (unsigned b = 0; b < 256; ++b)
      ASSERT_EQ(static_cast<unsigned>(ours->toUnicode[b]), static_cast<unsigned>(icu->toUnicode[b])) << "byte " << b;
    for (unsigned c = 0; c < 0x10000; ++c)
      ASSERT_EQ(ours->fromUnicode[c], icu->fromUnicode[c]) << "U+" << std::hex << c;
  }
  EXPECT_EQ(FindIcuMapping(1234), nullptr);
}

TEST(SbcsTables, DerivedFields) {
  const SbcsTable* latin = FindSbcsTable(1252);
  ASSERT_NE(latin, nullptr);
  EXPECT_TRUE(latin->asciiIdentity);
  EXPECT_TRUE(latin->byteLineEnds);
  EXPECT_TRUE(latin->latin1Bytes);
  EXPECT_EQ(latin->utf8Length[0x80], 3);  // the euro sign
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(latin->utf8[0x80]), 3), "\xE2\x82\xAC");
  EXPECT_EQ(latin->utf8Length[0xE4], 2);
  const SbcsTable* ebcdic = FindSbcsTable(37);
  ASSERT_NE(ebcdic, nullptr);
  EXPECT_FALSE(ebcdic->asciiIdentity);
  EXPECT_EQ(ebcdic->crByte, 0x0D);
  EXPECT_EQ(ebcdic->lfByte, 0x25);
  EXPECT_EQ(ebcdic->question, 0x6F);
  EXPECT_FALSE(FindSbcsTable(864)->asciiIdentity);  // 0x25 is the Arabic percent sign
  EXPECT_TRUE(FindSbcsTable(437)->asciiIdentity);   // controls kept, unlike ICU's own table
}

TEST(SbcsTables, SupplementaryCharactersAndLoneSurrogatesAreOneQuestionMark) {
  EXPECT_EQ(TextToBytes(1252, u"a\U0001F600b"), "a?b");
  EXPECT_EQ(TextToBytes(1252, u"\xDC00\xD800"), "??");
  EXPECT_EQ(TextToBytes(37, u"\U0001F600"), "\x6F");
  CodePageEncoder encoder(1252);
  std::string out;
  encoder.Encode(u"a\xD83D", false, out);  // the pair is split between two pieces
  encoder.Encode(u"\xDE00z", true, out);
  EXPECT_EQ(out, "a?z");
}
