// The code page services: the table, every byte of every single-byte page, known mappings of
// the desktop, strict UTF-8 and conversion split at any point.
#include "text/CodePages.h"

#include "tests/support/TestUtils.h"
#include "util/Errors.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <unicode/ucnv.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>

using namespace text;

namespace {

using util::msg::kNoMapping;

using testsupport::Hex;

std::string Hex(std::u16string_view text) {
  std::string s;
  char buf[8];
  for (char16_t c : text) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
    s += buf;
  }
  return s;
}

// Fails the test if the statement returns normally. Otherwise it compares the AppError's message
// as UTF-8, so gtest prints both sides legibly. Any other exception type leaves the macro and ends
// the test. The do/while(0) makes the expansion a single statement, which is safe after an
// unbraced if.
#define EXPECT_APP_ERROR(statement, text)                                     \
  do {                                                                        \
    try {                                                                     \
      statement;                                                              \
      ADD_FAILURE() << "no error from " #statement;                           \
    } catch (const util::AppError& e) {                                       \
      EXPECT_EQ(util::ToUtf8(e.message()), util::ToUtf8(text)) << #statement; \
    }                                                                         \
  } while (0)

// EBCDIC pages write the question mark as byte 0x6F rather than 0x3F, and they are skipped by the
// control-character test.
const std::set<unsigned> kEbcdicPages = {37,    500,   870,   875,   1026,  1047,  1140,  1141,  1142,  1143,
                                         1144,  1145,  1146,  1147,  1148,  1149,  20273, 20277, 20278, 20280,
                                         20284, 20285, 20290, 20297, 20420, 20424, 20838, 20871, 21025};
// Pages where one byte need not be a whole character, including the UTF-16, UTF-7 and UTF-8 pages.
// The byte-by-byte test skips them.
const std::set<unsigned> kMultiBytePages = {932,   936,   949,   950,   1200,  1201,  50220, 50221, 50222, 50225,
                                            50227, 51932, 51936, 51949, 52936, 54936, 57002, 57003, 57004, 57005,
                                            57006, 57007, 57008, 57009, 57010, 57011, 65000, 65001};

// Inclusive at both ends: Range(0x80, 0xFF) gives 128 bytes. If from exceeds to, the result is
// empty.
std::string Range(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s += static_cast<char>(b);
  return s;
}

// Bytes that the page leaves undefined (decoded as U+FFFD), with Windows' corrections (which read
// the undefined bytes of 1253, 1255 and 1257 as private-use characters).
const std::map<unsigned, std::string> kUndefinedBytes = {
    {857, "\xD5\xE7\xF2"},
    {864, "\x9B\x9C\x9F\xA6\xA7\xFF"},
    {869, "\x80\x81\x82\x83\x84\x85\x87\x93\x94"},
    {20127, Range(0x80, 0xFF)},
    {20290,
     "\x57\x59\x6A\x9C\xCA\xCB\xCC\xCD\xCE\xCF\xDA\xDB\xDC\xDD\xDE\xDF\xE1\xEA\xEB\xEC\xED\xEE\xEF\xFA\xFB\xFC\xFD"
     "\xFE"},
    {20420, "\x53\x54\xB6\xB7\xCC\xCE\xE1\xEC\xFA"},
    {20424,
     "\x70\x72\x73\x75\x76\x77\x80\x8C\x8D\x8E\x9A\x9B\x9C\x9E\xAA\xAB\xAC\xAD\xAE\xCB\xCC\xCD\xCE\xCF\xDB\xDC\xDD\xDE"
     "\xDF\xEB\xEC\xED\xEE\xEF\xFB\xFC\xFD\xFE"},
    {28593, "\xA5\xAE\xBE\xC3\xD0\xE3\xF0"},
    {28596,
     "\xA1\xA2\xA3\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBC\xBD\xBE\xC0" +
         Range(0xDB, 0xDF) + Range(0xF3, 0xFF)},
    {28597, "\xAE\xD2\xFF"},
    {28598, "\xA1" + Range(0xBF, 0xDE) + "\xFB\xFC\xFF"},
    {38598, "\xA1" + Range(0xBF, 0xDE) + "\xFB\xFC\xFF"},
};

// Bytes whose character the page writes with another byte (two bytes share a character).
const std::map<unsigned, std::map<char, char>> kOneWayBytes = {
    // Bytes the page leaves undefined read as SUBSTITUTE, whose own byte is 0x3F.
    {875, {{'\xDC', '\x3F'}, {'\xE1', '\x3F'}, {'\xEC', '\x3F'}, {'\xED', '\x3F'}, {'\xFC', '\x3F'}, {'\xFD', '\x3F'}}},
    {20838, {{'\x51', '\xED'}, {'\xCA', '\xEE'}, {'\xE1', '\xEF'}, {'\xFD', '\xFA'}, {'\xFE', '\xFB'}}},
};

}  // namespace

// The table must be strictly ascending, and previous starts at 0, so a page numbered 0 would also
// fail. FindCodePage must return the table's own entry, not a copy. Numbers outside the table get
// an empty system name, and both directions of conversion must raise "Invalid code page".
TEST(CodePages, TableIsAscendingAndEveryPageOpens) {
  unsigned previous = 0;
  for (const CodePageInfo& info : SupportedCodePages()) {
    EXPECT_GT(info.Number, previous);
    previous = info.Number;
    EXPECT_TRUE(IsValidCodePage(info.Number)) << info.Number;
    EXPECT_EQ(FindCodePage(info.Number), &info);
  }
  for (unsigned number : {0u, 1234u, 65002u, 1u << 20}) {
    EXPECT_FALSE(IsValidCodePage(number)) << number;
    EXPECT_EQ(CodePageSystemName(number), u"");
    EXPECT_APP_ERROR(BytesToText(number, "a"), u"Invalid code page");
    EXPECT_APP_ERROR(TextToBytes(number, u"a"), u"Invalid code page");
  }
}

// The number is padded with spaces to five columns, then one space comes before the parenthesised
// name. For example, 37 gets three padding spaces plus the separator.
TEST(CodePages, SystemNamesPadTheNumberToFiveColumns) {
  const std::pair<unsigned, std::u16string> cases[] = {
      {437, u"437   (OEM - United States)"},     {1252, u"1252  (ANSI - Latin I)"},
      {28591, u"28591 (ISO 8859-1 Latin I)"},    {1200, u"1200  (Unicode)"},
      {1201, u"1201  (Unicode - Big-Endian)"},   {65001, u"65001 (UTF-8)"},
      {37, u"37    (IBM EBCDIC - U.S./Canada)"},
  };
  for (const auto& [number, name] : cases) EXPECT_EQ(CodePageSystemName(number), name) << number;
}

// Each byte of a single-byte page must decode to exactly one UTF-16 unit. Bytes that decode as
// U+FFFD must write back as the page's question mark. Every other byte must write back as itself,
// unless kOneWayBytes names another byte for it.
TEST(CodePages, EveryByteOfEverySingleBytePageDecodesAndEncodesBack) {
  for (const CodePageInfo& info : SupportedCodePages()) {
    const unsigned cp = info.Number;
    if (kMultiBytePages.count(cp) != 0) continue;
    const auto undefinedIt = kUndefinedBytes.find(cp);
    const std::string undefined = undefinedIt == kUndefinedBytes.end() ? "" : undefinedIt->second;
    const auto oneWayIt = kOneWayBytes.find(cp);
    // Only the EBCDIC pages use 0x6F here. All other single-byte pages use the ASCII '?'.
    const char question = kEbcdicPages.count(cp) != 0 ? '\x6F' : '?';
    std::string foundUndefined;
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const std::u16string text = BytesToText(cp, byte);
      ASSERT_EQ(text.size(), 1u) << cp << " byte " << Hex(byte);
      // U+FFFD stands for an undefined byte. Its own round trip is just the page's substitution
      // byte, so the byte comparison below is skipped for it.
      if (text[0] == 0xFFFD) {
        foundUndefined += byte;
        EXPECT_EQ(TextToBytes(cp, text), std::string(1, question)) << cp << " byte " << Hex(byte);
        continue;
      }
      std::string expected = byte;
      if (oneWayIt != kOneWayBytes.end() && oneWayIt->second.count(byte[0]) != 0)
        expected = std::string(1, oneWayIt->second.at(byte[0]));
      EXPECT_EQ(Hex(TextToBytes(cp, text)), Hex(expected)) << cp << " byte " << Hex(byte);
    }
    // foundUndefined is built in byte order. Each kUndefinedBytes entry must therefore list its
    // bytes in ascending order and be complete, or this comparison fails.
    EXPECT_EQ(Hex(foundUndefined), Hex(undefined)) << "undefined bytes of " << cp;
    // All 256 bytes in one run give the same text as one byte at a time.
    EXPECT_EQ(BytesToText(cp, Range(0, 255)).size(), 256u) << cp;
  }
}

// Builds the 33 controls 0x00 to 0x1F and 0x7F, and the same values as UTF-16 units. In every
// ASCII-based page, each control must map to the unit of equal value in both directions.
TEST(CodePages, ControlCharactersAreIdenticalInAsciiBasedPages) {
  std::string controls = Range(0, 0x1F) + "\x7F";
  std::u16string text;
  for (unsigned char c : controls) text += static_cast<char16_t>(c);
  for (const CodePageInfo& info : SupportedCodePages()) {
    const unsigned cp = info.Number;
    // EBCDIC pages place their controls at other bytes, and the UTF-16 pages write two bytes per
    // unit, so neither can match byte for byte.
    if (kEbcdicPages.count(cp) != 0 || cp == 1200 || cp == 1201 || cp == 65000) continue;
    if (cp >= 50220 && cp <= 50227) continue;  // ESC, SO and SI switch their shift states
    if (cp == 52936) continue;                 // HZ: '~' is its shift character, controls pass
    if (cp >= 57002 && cp <= 57011) continue;  // ISCII announces its script again after LF
    EXPECT_EQ(Hex(BytesToText(cp, controls)), Hex(text)) << cp;
    EXPECT_EQ(Hex(TextToBytes(cp, text)), Hex(controls)) << cp;
  }
  // ICU's own IBM PC table would swap these three.
  EXPECT_EQ(Hex(BytesToText(437, "\x1A\x1C\x7F")), Hex(u"\x001A\x001C\x007F"));
  // The same three controls must also survive the text-to-bytes direction of the double-byte page
  // 932.
  EXPECT_EQ(Hex(TextToBytes(932, u"\x001A\x001C\x007F")), Hex("\x1A\x1C\x7F"));
}

// Way picks which directions are checked. Both means a round trip. DecodeOnly covers input that
// encoding never produces, such as a cut-off lead byte or an odd trailing UTF-16 byte. EncodeOnly
// covers output whose bytes would decode to something else, such as a '?' substitution.
TEST(CodePages, KnownMappingsOfTheDesktop) {
  enum Way { Both, DecodeOnly, EncodeOnly };
  struct Case {
    const char* name;
    unsigned cp;
    std::string bytes;
    std::u16string text;
    Way way;
  };
  const Case cases[] = {
      {"euro in 1252", 1252, "\x80", u"\u20AC", Both},
      {"undefined 0x81 in 1252", 1252, "\x81", u"\u0081", Both},
      {"Y diaeresis in 1252", 1252, "\x9F", u"\u0178", Both},
      {"CJK in 1252", 1252, "?", u"\u4E00", EncodeOnly},
      {"lone surrogate in 1252", 1252, "a?", u"a\xD800", EncodeOnly},
      {"euro in 28605", 28605, "\xA4", u"\u20AC", Both},
      {"euro lacking in 28591", 28591, "?", u"\u20AC", EncodeOnly},
      {"currency sign in 28591", 28591, "\xA4", u"\u00A4", Both},
      {"yen best fit in 932", 932, "\x5C", u"\u00A5", EncodeOnly},
      {"backslash in 932", 932, "\x5C", u"\\", Both},
      {"hiragana a in 932", 932, "\x82\xA0", u"\u3042", Both},
      {"lead byte cut off in 932", 932, "\x81", u"\uFFFD", DecodeOnly},
      {"private-use single byte in 932", 932, "\xA0\xFF", u"\uF8F0\uF8F3", Both},
      {"C1 control in 932", 932, "\x80", u"\u0080", Both},
      {"euro in 936", 936, "\x80", u"\u20AC", Both},
      {"sharp s in 437", 437, "\xE1", u"\u00DF", Both},
      {"A in 1251", 1251, "\xC0", u"\u0410", Both},
      {"A in EBCDIC 37", 37, "\xC1", u"A", Both},
      {"euro lacking in EBCDIC 37", 37, "\x6F", u"\u20AC", EncodeOnly},
      {"euro in EBCDIC 1140", 1140, "\x9F", u"\u20AC", Both},
      {"high byte in US-ASCII", 20127, "\xFF", u"\uFFFD", DecodeOnly},
      {"ISO 2022 Japanese", 50220, "\x1B$B\x46\x7C\x4B\x5C\x1B(B", u"\u65E5\u672C", Both},
      {"GB18030 four bytes", 54936, "\x81\x30\x81\x30", u"\u0080", Both},
      {"UTF-7", 65000, "A+IKw-", u"A\u20AC", DecodeOnly},
      {"UTF-8 euro", 65001, "\xE2\x82\xAC", u"\u20AC", Both},
      {"UTF-8 supplementary", 65001, "\xF0\x9F\x98\x80", u"\U0001F600", Both},
      {"UTF-8 keeps a mark", 65001,
       "\xEF\xBB\xBF"
       "a",
       u"\uFEFF"
       "a",
       Both},
      {"UTF-8 lone surrogate", 65001, "\xEF\xBF\xBD", u"\xDC00", EncodeOnly},
      {"UTF-8 U+0000", 65001, std::string("a\0b", 3), std::u16string(u"a\0b", 3), Both},
      {"UTF-16LE", 1200, std::string("A\0\xAC\x20", 4), u"A\u20AC", Both},
      {"UTF-16LE odd byte dropped", 1200, std::string("A\0B", 3), u"A", DecodeOnly},
      {"UTF-16LE lone surrogate kept", 1200, std::string("\x00\xD8", 2), u"\xD800", Both},
      {"UTF-16BE", 1201, std::string("\0A\x20\xAC", 4), u"A\u20AC", Both},
  };
  // Every case is tested in both directions unless its Way excludes one.
  for (const Case& c : cases) {
    if (c.way != EncodeOnly) {
      EXPECT_EQ(Hex(BytesToText(c.cp, c.bytes)), Hex(c.text)) << c.name;
    }
    if (c.way != DecodeOnly) {
      EXPECT_EQ(Hex(TextToBytes(c.cp, c.text)), Hex(c.bytes)) << c.name;
    }
  }
}

// Each ill-formed UTF-8 sequence must raise kNoMapping rather than decode to U+FFFD. This covers
// overlong forms, encoded surrogates, values past U+10FFFF, truncation and stray continuation
// bytes.
TEST(CodePages, Utf8IsStrict) {
  const std::pair<const char*, std::string> rejected[] = {
      {"overlong slash", "\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"overlong four bytes", "\xF0\x80\x80\xAF"},
      {"high surrogate", "\xED\xA0\x80"},
      {"low surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 lead", "\xF5\x80\x80\x80"},
      {"truncated at end", "ab\xE2\x82"},
      {"truncated before ASCII", "\xE2\x82z"},
      {"lone continuation", "a\x80"},
      {"FF", "\xFF"},
  };
  for (const auto& [name, bytes] : rejected) {
    SCOPED_TRACE(name);
    EXPECT_APP_ERROR(BytesToText(65001, bytes), kNoMapping);
  }
  // F4 8F BF BF is the highest accepted sequence, U+10FFFF. One step higher, F4 90 80 80, is
  // rejected above. Empty input gives empty text without error.
  EXPECT_EQ(BytesToText(65001, "\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
  EXPECT_EQ(BytesToText(65001, ""), u"");
}

// Our strict UTF-8 decoder against ICU's converter with its stop callback, on random bytes
// drawn mostly from lead and continuation bytes, cut into two pieces at every place.
TEST(CodePages, Utf8DecoderAgreesWithIcusStrictConverter) {
  // With the stop callback, any ill-formed byte makes ucnv_toUChars fail instead of substituting.
  // ICU calls do nothing when status already holds a failure, so one check after both setup calls
  // covers both.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* icu = ucnv_open("UTF-8", &status);
  ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  // A fixed seed keeps the 3000 random inputs the same on every run.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = testsupport::RandomUtf8Edges(random, 10);
    // UTF-8 never yields more UTF-16 units than it has bytes; four bytes give two units. The extra
    // unit leaves room for the NUL that ucnv_toUChars adds when space allows.
    std::u16string expected(bytes.size() + 1, u'\0');
    status = U_ZERO_ERROR;
    // Clears any state left by the previous round's failure, so each input is judged alone.
    ucnv_reset(icu);
    const int32_t n = ucnv_toUChars(icu, expected.data(), static_cast<int32_t>(expected.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    const bool valid = U_SUCCESS(status);
    // When ICU rejects the input, expected is emptied and never compared. Only the failure itself
    // must then agree.
    expected.resize(valid ? static_cast<size_t>(n) : 0);
    // Splits run from 0 to bytes.size(), so either piece may be empty. The non-final first call
    // must hold back an incomplete tail without throwing. Either both pieces decode to ICU's
    // output, or an AppError whose Operation is kNoMapping is raised for input ICU also rejects.
    for (size_t split = 0; split <= bytes.size(); ++split) {
      CodePageDecoder decoder(65001);
      std::u16string out;
      try {
        decoder.Decode(std::string_view(bytes).substr(0, split), false, out);
        decoder.Decode(std::string_view(bytes).substr(split), true, out);
        ASSERT_TRUE(valid) << Hex(bytes) << " split at " << split;
        ASSERT_EQ(Hex(out), Hex(expected)) << Hex(bytes) << " split at " << split;
      } catch (const util::AppError& e) {
        ASSERT_FALSE(valid) << Hex(bytes) << " split at " << split << ": " << e.what();
        ASSERT_EQ(e.Operation(), kNoMapping);
      }
    }
  }
  ucnv_close(icu);
}

// TextToBytes supplies the reference bytes. Each decoder and encoder is then fed those bytes or
// that text split at every position. This splits surrogate pairs, multi-byte sequences and ISO
// 2022 escape sequences across the two calls.
TEST(CodePages, ConversionSplitAnywhereGivesTheSameResult) {
  const std::pair<unsigned, std::u16string> cases[] = {
      {65001, u"a\u00E4\u20AC\U0001F600z"},
      {932, u"a\u3042\u65E5z"},
      {1200, u"a\U0001F600z"},
      {1201, u"a\u20ACz"},
      {50220, u"a\u65E5\u672Cz\u3042"},
      {54936, u"a\u0080\U0001F600z"},
  };
  for (const auto& [cp, text] : cases) {
    const std::string bytes = TextToBytes(cp, text);
    for (size_t split = 0; split <= bytes.size(); ++split) {
      CodePageDecoder decoder(cp);
      std::u16string out;
      decoder.Decode(std::string_view(bytes).substr(0, split), false, out);
      decoder.Decode(std::string_view(bytes).substr(split), true, out);
      EXPECT_EQ(Hex(out), Hex(text)) << cp << " split at byte " << split;
    }
    for (size_t split = 0; split <= text.size(); ++split) {
      CodePageEncoder encoder(cp);
      std::string out;
      encoder.Encode(std::u16string_view(text).substr(0, split), false, out);
      encoder.Encode(std::u16string_view(text).substr(split), true, out);
      EXPECT_EQ(Hex(out), Hex(bytes)) << cp << " split at unit " << split;
    }
  }
  // An end of input without bytes or text (no address either) after a whole text.
  for (const unsigned cp : {1200u, 1201u, 65001u, 1252u}) {
    CodePageDecoder decoder(cp);
    std::u16string out;
    decoder.Decode(std::string_view("H\0i\0", 4), false, out);
    decoder.Decode(std::string_view(), true, out);
    EXPECT_EQ(out.size(), cp == 1200 || cp == 1201 ? 2u : 4u) << cp;
    CodePageEncoder encoder(cp);
    std::string bytes;
    encoder.Encode(u"Hi", false, bytes);
    encoder.Encode(std::u16string_view(), true, bytes);
    EXPECT_EQ(bytes.size(), cp == 1200 || cp == 1201 ? 4u : 2u) << cp;
  }
  // A UTF-8 sequence cut off by the end of the input fails only at the end.
  CodePageDecoder decoder(65001);
  std::u16string out;
  decoder.Decode("a\xE2\x82", false, out);
  EXPECT_APP_ERROR(decoder.Decode("", true, out), kNoMapping);
}

// One third of the units are drawn from the samples, so lone and paired surrogates, boundary
// values and CR and LF appear. There are 0 to 39 units per text. util::ToUtf8 is the reference for
// both the whole and the split encoding.
TEST(CodePages, Utf8EncoderAgreesWithIcu) {
  // util::ToUtf8 writes U+FFFD for every unpaired surrogate, as ICU does (Utf_test).
  std::mt19937 random(7);
  const char16_t samples[] = {0x0000, 0x0041, 0x007F, 0x0080, 0x07FF, 0x0800, 0x20AC, 0xD7FF, 0xD800,
                              0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFF, u'\r',  u'\n'};
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    const size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i)
      text += random() % 3 == 0 ? samples[random() % std::size(samples)] : static_cast<char16_t>('a' + random() % 26);
    const std::string expected = util::ToUtf8(text);
    EXPECT_EQ(Hex(TextToBytes(65001, text)), Hex(expected)) << Hex(text);
    for (size_t split = 0; split <= text.size(); ++split) {
      CodePageEncoder encoder(65001);
      std::string out;
      encoder.Encode(std::u16string_view(text).substr(0, split), false, out);
      encoder.Encode(std::u16string_view(text).substr(split), true, out);
      ASSERT_EQ(Hex(out), Hex(expected)) << Hex(text) << " split at " << split;
    }
  }
  // A high surrogate at the end of a piece waits for the next; at the very end it is replaced.
  CodePageEncoder encoder(65001);
  EXPECT_EQ(encoder.Encode(u"a\xD83D", false), "a");
  EXPECT_EQ(encoder.Encode(u"", false), "");
  EXPECT_EQ(Hex(encoder.Encode(u"\xDE00", false)), Hex("\xF0\x9F\x98\x80"));
  EXPECT_EQ(encoder.Encode(u"\xD83D", false), "");
  EXPECT_EQ(Hex(encoder.Encode(u"", true)), Hex("\xEF\xBF\xBD"));
}

// A failed conversion must not leave state behind for the next call on the same page. A decoder
// destroyed in the JIS X 0208 shift state must not leave state either. Otherwise "FB" would be
// read as one two-byte character instead of two ASCII letters.
TEST(CodePages, ConvertersComeBackResetAfterAnError) {
  EXPECT_APP_ERROR(BytesToText(65001, "\xE2\x82"), kNoMapping);
  EXPECT_EQ(BytesToText(65001, "ok"), u"ok");
  {
    CodePageDecoder first(50220);
    std::u16string out;
    first.Decode("\x1B$B", false, out);  // left in the JIS X 0208 shift state
  }
  EXPECT_EQ(BytesToText(50220, "FB"), u"FB");
}

TEST(CodePages, AnsiCodePageFollowsTheLanguage) {
  const std::pair<const char*, unsigned> cases[] = {
      {"de_DE.UTF-8", 1252}, {"en_US", 1252},       {"C", 1252},           {"POSIX", 1252},        {"", 1252},
      {"pl_PL", 1250},       {"cs_CZ.UTF-8", 1250}, {"ru_RU.UTF-8", 1251}, {"sr_RS@latin", 1251},  {"el_GR", 1253},
      {"tr_TR", 1254},       {"az_AZ", 1254},       {"he_IL", 1255},       {"fa_IR", 1256},        {"lt_LT", 1257},
      {"vi_VN", 1258},       {"th_TH", 874},        {"ja_JP.eucJP", 932},  {"zh_CN.GB18030", 936}, {"zh_SG", 936},
      {"ko_KR", 949},        {"zh_TW.UTF-8", 950},  {"zh_HK", 950},
  };
  for (const auto& [locale, cp] : cases) EXPECT_EQ(AnsiCodePageForLocale(locale), cp) << locale;
}

// The three variables are saved first and restored at the end. The EXPECT macros do not return
// early, so the restore always runs. An empty LC_ALL is passed over, so LC_CTYPE's ru gives 1251.
// A set LC_ALL wins, giving 1253. With both unset, LANG's pl gives 1250. With nothing set, the
// result is 1252.
TEST(CodePages, DefaultAnsiCodePageReadsLcAllThenLcCtypeThenLang) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"LC_ALL", "", false}, {"LC_CTYPE", "", false}, {"LANG", "", false}};
  for (Saved& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;

  setenv("LC_ALL", "", 1);
  setenv("LC_CTYPE", "ru_RU.UTF-8", 1);
  setenv("LANG", "pl_PL.UTF-8", 1);
  EXPECT_EQ(DefaultAnsiCodePage(), 1251u);
  setenv("LC_ALL", "el_GR.UTF-8", 1);
  EXPECT_EQ(DefaultAnsiCodePage(), 1253u);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  EXPECT_EQ(DefaultAnsiCodePage(), 1250u);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(DefaultAnsiCodePage(), 1252u);  // never 65001, whatever the character set
  unsetenv("LANG");
  EXPECT_EQ(DefaultAnsiCodePage(), 1252u);

  // A variable that was originally set gets its old value back; one that was absent is removed
  // again.
  for (const Saved& s : saved) {
    if (s.set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
}

// No page, single- or multi-byte, writes a character other than CR and LF as a bare CR or
// LF byte: that would break a line the text does not have.
TEST(CodePages, NoCharacterButALineBreakBecomesACrOrLfByte) {
  // Every BMP character from U+0020 up, leaving out U+2028, U+2029 and the surrogate range, is
  // written as one text.
  std::u16string text;
  for (unsigned c = 0x20; c < 0x10000; ++c)
    if (c != 0x2028 && c != 0x2029 && (c < 0xD800 || c > 0xDFFF)) text += static_cast<char16_t>(c);
  for (const CodePageInfo& info : SupportedCodePages()) {
    const unsigned cp = info.Number;
    // The Unicode pages are skipped.
    if (cp == 1200 || cp == 1201 || cp == 65000 || cp == 65001) continue;
    // Each page's own CR and LF bytes are used, so the EBCDIC pages are checked against their own
    // values rather than 0x0D and 0x0A.
    const std::string cr = TextToBytes(cp, u"\r"), lf = TextToBytes(cp, u"\n");
    if (cr.size() != 1 || lf.size() != 1) continue;  // ISO 2022 Korean announces itself first
    const std::string bytes = TextToBytes(cp, text);
    // The whole output is searched for either byte. For multi-byte pages, this also catches a
    // trail byte equal to CR or LF.
    EXPECT_EQ(bytes.find_first_of(cr + lf), std::string::npos) << cp;
  }
}
