// Choosing the language: "LANG" first, then the user's locale, otherwise "C".
#include "l10n/Language.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace l10n;

namespace {

// Covers LANG winning over the locale, empty LANG treated as unset, cutting at "." and "@", the
// two-letter rule for language and country, and "no" becoming "nb".
TEST(Language, ChooseLanguage) {
  const struct {
    const char* name;
    std::optional<std::string> lang;
    std::string locale;
    std::string code;
  } cases[] = {
      {"LANG cut before its dot", "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},
      {"LANG without a dot", "de_AT", "", "de_AT"},
      {"LANG with a modifier keeps it", "de_DE@euro", "", "de_DE@euro"},
      {"LANG C", "C", "de_DE.UTF-8", "C"},
      {"LANG C.UTF-8", "C.UTF-8", "", "C"},
      {"no LANG: German (Austria) locale", std::nullopt, "de_AT.UTF-8", "de_AT"},
      {"empty LANG counts as unset", "", "de_AT.ISO-8859-1@euro", "de_AT"},
      {"no LANG: English (United States)", std::nullopt, "en_US.UTF-8", "en_US"},
      {"Norwegian becomes Bokmal", std::nullopt, "no_NO.UTF-8", "nb_NO"},
      {"a locale without a country", std::nullopt, "de", "de"},
      {"three-letter language", std::nullopt, "fil_PH.UTF-8", "C"},
      {"three-letter country", std::nullopt, "de_DEU", "C"},
      {"C locale", std::nullopt, "C", "C"},
      {"POSIX locale", std::nullopt, "POSIX", "C"},
      {"nothing set", std::nullopt, "", "C"},
  };
  // The sources are built directly, so this test leaves the environment alone.
  for (const auto& c : cases) EXPECT_EQ(ChooseLanguage({c.lang, c.locale}), c.code) << c.name;
}

// Saves LANG, LC_ALL and LC_MESSAGES before each test. Afterwards it unsets all three and then
// restores the saved ones, so a variable that was unset before stays unset.
class LanguageEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : Names)
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
  }
  void TearDown() override {
    for (const char* name : Names) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  // These are the variables LanguageSourcesFromEnvironment reads.
  static constexpr const char* Names[] = {"LANG", "LC_ALL", "LC_MESSAGES"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(LanguageEnvironment, ReadsLangAndTheMessageLocale) {
  unsetenv("LANG");
  setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  // Both locale variables are set, so the result shows which one takes precedence.
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  LanguageSources sources = LanguageSourcesFromEnvironment();
  EXPECT_FALSE(sources.lang);
  EXPECT_EQ(sources.systemLocale, "de_AT.UTF-8");  // LC_ALL beats LC_MESSAGES
  EXPECT_EQ(ChooseLanguage(sources), "de_AT");

  // With LC_ALL gone, the locale falls to LC_MESSAGES, but the LANG set next still decides the
  // language.
  unsetenv("LC_ALL");
  setenv("LANG", "en_GB.UTF-8", 1);
  sources = LanguageSourcesFromEnvironment();
  EXPECT_EQ(sources.systemLocale, "fr_FR.UTF-8");
  EXPECT_EQ(ChooseLanguage(sources), "en_GB");  // LANG first
}

}  // namespace
