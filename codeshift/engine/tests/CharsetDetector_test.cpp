// The code page detector: accuracy per page family on a small labelled corpus (held-out text,
// not the text its statistics were taken from), charset names, multi-byte structure, the
// samples that need no decision or allow none, and the user's language.
#include "codeshift/engine/CharsetDetector.h"

#include "tests/support/TestUtils.h"
#include "text/CodePages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace codeshift {
namespace {

using testsupport::ScopedEnv;

// Families of pages that are told apart by the same means.
std::string FamilyOf(unsigned codePage) {
  switch (codePage) {
    case 1252:
    case 850: return "Western";
    case 1250:
    case 852: return "Central European";
    case 1251:
    case 866:
    case 20866: return "Cyrillic";
    case 1253: return "Greek";
    case 1254: return "Turkish";
    default: return "East Asian";
  }
}

struct Tally {
  int right = 0, total = 0;
};

TEST(CharsetDetector, DecodesTheLabelledCorpusRightPerFamily) {
  // Files <lang>.<codepage>.<size>.<n>.txt; right means the detected page gives the same text.
  const std::filesystem::path corpus = std::filesystem::path(__FILE__).parent_path() / "detect-corpus";
  CharsetDetector detector;
  std::map<std::pair<std::string, std::string>, Tally> tallies;  // (family, size)
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    const size_t dot1 = name.find('.'), dot2 = name.find('.', dot1 + 1), dot3 = name.find('.', dot2 + 1);
    ASSERT_NE(dot3, std::string::npos) << name;
    const unsigned truth = static_cast<unsigned>(std::stoul(name.substr(dot1 + 1, dot2 - dot1 - 1)));
    const std::string size = name.substr(dot2 + 1, dot3 - dot2 - 1);
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const DetectedPage detected = detector.Detect(bytes);
    const bool right =
        detected.codePage != 0 && text::BytesToText(detected.codePage, bytes) == text::BytesToText(truth, bytes);
    Tally& tally = tallies[{FamilyOf(truth), size}];
    tally.right += right;
    ++tally.total;
    ++files;
    if (!right) std::printf("  %s detected as %u\n", name.c_str(), detected.codePage);
  }
  ASSERT_GE(files, 50);
  for (const auto& [key, tally] : tallies) {
    // Two files per page and size: one miss in a family is allowed at 200 bytes only.
    const int allowedMisses = key.second == "200" ? 1 : 0;
    EXPECT_GE(tally.right, tally.total - allowedMisses) << key.first << " at " << key.second << " bytes";
  }
}

TEST(CharsetDetector, CharsetNamesMapToWindowsPages) {
  const std::pair<const char*, unsigned> cases[] = {
      {"WINDOWS-1252", 1252}, {"ISO-8859-1", 1252},   {"ISO-8859-15", 1252},
      {"IBM850", 850},        {"IBM437", 437},        {"ISO-8859-2", 1250},
      {"IBM852", 852},        {"WINDOWS-1251", 1251}, {"KOI8-R", 20866},
      {"IBM866", 866},        {"ISO-8859-7", 1253},   {"ISO-8859-9", 1254},
      {"SHIFT_JIS", 932},     {"EUC-JP", 51932},      {"GB18030", 936},
      {"BIG5", 950},          {"EUC-KR", 949},        {"UHC", 949},
      {"ASCII", 0},           {"UTF-8", 0},           {"", 0},
  };
  for (const auto& [name, page] : cases) EXPECT_EQ(CodePageOfCharsetName(name), page) << name;
  // Every page named is one the converter knows.
  for (const auto& [name, page] : cases) {
    if (page != 0) {
      EXPECT_TRUE(text::IsValidCodePage(page)) << page;
    }
  }
}

TEST(CharsetDetector, MultiByteStructure) {
  struct Case {
    unsigned page;
    std::string bytes;
    bool wellFormed;
  };
  const Case cases[] = {
      {932, "\x82\xA0\x83\x41 abc \xB1", true},  // hiragana, katakana, half-width katakana
      {932, "ab\x82", true},                     // a character cut off by the sample's end
      {932, "\x82 b", false},                    // lead byte before a blank
      {932, "\xA0", false},
      {936, "\xC4\xE3\xBA\xC3\x80", true},  // two hanzi and the euro sign
      {936, "\xC4\x20", false},
      {949, "\xC7\xD1\xB1\xDB", true},
      {949, "\xC7\x30", false},
      {950, "\xA4\xA4\xA4\xE5", true},
      {950, "\xA4\x80", false},
      {51932, "\xA4\xA2\x8E\xB1\x8F\xB0\xA1", true},  // two bytes, half-width katakana, three bytes
      {51932, "\x8E\xA0", false},
      {1252, "abc", false},  // not a multi-byte page
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsWellFormedMultiByte(c.page, c.bytes), c.wellFormed) << c.page << ": " << testsupport::Hex(c.bytes);
}

TEST(CharsetDetector, AsciiAndEmptySamplesGetTheUsersAnsiPage) {
  const std::pair<const char*, unsigned> cases[] = {
      {"", 1252}, {"de", 1252}, {"pl", 1250}, {"ru", 1251}, {"ja", 932}, {"zh-TW", 950}, {"zh-CN", 936},
  };
  for (const auto& [language, page] : cases) {
    CharsetDetector detector(language);
    for (const char* sample : {"", "plain ASCII text\r\n"}) {
      const DetectedPage detected = detector.Detect(sample);
      EXPECT_EQ(detected.codePage, page) << language;
      EXPECT_EQ(detected.confidence, 1.0) << language;
    }
  }
}

TEST(CharsetDetector, ShortAmbiguousSampleIsNotGuessedUnlessTheUsersLanguageDecides) {
  // One byte E4 is a in 1252, d in 1251 (Cyrillic), delta in 1253: no language stands out.
  CharsetDetector neutral;
  EXPECT_EQ(neutral.Detect("\xE4").codePage, 0u);
  EXPECT_EQ(neutral.Detect("x\xE4y").codePage, 0u);
  EXPECT_EQ(CharsetDetector("de").Detect("\xE4").codePage, 1252u);
  EXPECT_EQ(CharsetDetector("ru").Detect("\xE4").codePage, 1251u);
  EXPECT_EQ(CharsetDetector("el").Detect("\xE4").codePage, 1253u);
}

TEST(CharsetDetector, ClearTextWinsOverTheUsersLanguage) {
  // German in code page 850 ("Die Größe der Datei wird für jeden Eintrag geprüft") for a
  // Russian user, and Russian in KOI8-R for a German one.
  const std::string german =
      text::TextToBytes(850, u"Die Gr\u00f6\u00dfe der Datei wird f\u00fcr jeden Eintrag gepr\u00fcft.");
  EXPECT_EQ(CharsetDetector("ru").Detect(german).codePage, 850u);
  const std::string russian = text::TextToBytes(
      20866,
      u"\u0424\u0430\u0439\u043b \u043d\u0435 \u043d\u0430\u0439\u0434\u0435\u043d, "
      u"\u043f\u0440\u043e\u0432\u0435\u0440\u044c\u0442\u0435 \u0438\u043c\u044f \u0444\u0430\u0439\u043b\u0430.");
  EXPECT_EQ(CharsetDetector("de").Detect(russian).codePage, 20866u);
}

TEST(CharsetDetector, ReusedDetectorAnswersAlikeAndLooksAtTheFirst64KiBOnly) {
  CharsetDetector detector("de");
  const std::string german = text::TextToBytes(1252, u"F\u00fcr gro\u00dfe \u00c4nderungen. ");
  std::string large;
  while (large.size() < 64 * 1024) large += german;
  // Past 64 KiB the bytes would read as Cyrillic; they are not looked at.
  large += std::string(4096, '\xE0');
  const DetectedPage first = detector.Detect(large);
  EXPECT_EQ(first.codePage, 1252u);
  EXPECT_EQ(detector.Detect("\xF0\xF3\xF1\xF1\xEA\xE8\xE9 \xF2\xE5\xEA\xF1\xF2").codePage, 1251u);
  EXPECT_EQ(detector.Detect(large).codePage, first.codePage);
  EXPECT_EQ(detector.Detect(large).confidence, first.confidence);
}

TEST(CharsetDetector, DetectorsOfOneRunAnswerAlikeOnEveryThread) {
  // The corpus and pieces of it (short, cut anywhere): what one detector answers, one made for
  // each thread answers too, while all run at once and in different orders.
  const std::filesystem::path corpus = std::filesystem::path(__FILE__).parent_path() / "detect-corpus";
  std::vector<std::string> samples;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    samples.push_back(bytes);
    samples.push_back(bytes.substr(bytes.size() / 3, 150));
  }
  ASSERT_GE(samples.size(), 100u);
  CharsetDetector one("de");
  std::vector<DetectedPage> expected;
  for (const std::string& sample : samples) expected.push_back(one.Detect(sample));

  const auto detectors = AutomaticPageDetectors();
  std::vector<std::vector<unsigned>> found(4, std::vector<unsigned>(samples.size()));
  {
    ScopedEnv language("LC_ALL", "de_DE.UTF-8");
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < found.size(); ++t)
      threads.emplace_back([&, t] {
        const auto detect = detectors();
        for (int round = 0; round < 2; ++round)
          for (size_t k = 0; k < samples.size(); ++k) {
            const size_t i = (k * (2 * t + 1) + t) % samples.size();  // an order of its own
            found[t][i] = detect(samples[i]);
          }
      });
  }
  CharsetDetector twinned("ru");
  const std::unique_ptr<CharsetDetector> twin = one.Twin();
  for (size_t i = 0; i < samples.size(); ++i) {
    for (size_t t = 0; t < found.size(); ++t) EXPECT_EQ(found[t][i], expected[i].codePage) << "thread " << t;
    twinned.Detect(samples[(i + 1) % samples.size()]);  // another detector's state stays its own
    const DetectedPage again = twin->Detect(samples[i]);
    EXPECT_EQ(again.codePage, expected[i].codePage);
    EXPECT_EQ(again.confidence, expected[i].confidence);
  }
}

TEST(CharsetDetector, LocaleLanguageFollowsThePosixOrder) {
  struct Case {
    const char* all;
    const char* ctype;
    const char* messages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "ru_RU", nullptr, "fr_FR", "de"},
      {nullptr, "ru_RU.KOI8-R", "fr_FR", "pl_PL", "ru"},
      {"", nullptr, "fr_FR.UTF-8", "pl_PL", "fr"},
      {nullptr, nullptr, nullptr, "cs_CZ@euro", "cs"},
      {nullptr, nullptr, nullptr, "zh_TW.Big5", "zh-TW"},
      {nullptr, nullptr, nullptr, "zh_HK", "zh-TW"},
      {nullptr, nullptr, nullptr, "zh_CN.GB18030", "zh-CN"},
      {nullptr, nullptr, nullptr, "ja", "ja"},
      {"C", nullptr, nullptr, "de_DE", ""},
      {"POSIX", nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), messages("LC_MESSAGES", c.messages),
        lang("LANG", c.lang);
    EXPECT_EQ(LocaleLanguage(), c.expected) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace codeshift
