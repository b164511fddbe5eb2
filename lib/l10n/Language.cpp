// Language choice (see Language.h).
#include "l10n/Language.h"

#include <cstdlib>

namespace l10n {
namespace {

// True only for exactly two ASCII letters of either case: "de" and "DE" pass, while "fil", "d1"
// and the empty string fail.
bool IsTwoLetters(std::string_view s) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return s.size() == 2 && letter(s[0]) && letter(s[1]);
}

// Keeps an unset variable (nullopt) apart from one set to the empty string; the callers treat an
// empty value like an unset one.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

LanguageSources LanguageSourcesFromEnvironment() {
  LanguageSources sources;
  sources.lang = Variable("LANG");
  // LC_ALL is tried before LC_MESSAGES, and an empty value is skipped: LC_ALL="" with
  // LC_MESSAGES="fr_FR" gives "fr_FR".
  for (const char* name : {"LC_ALL", "LC_MESSAGES"}) {
    const std::optional<std::string> value = Variable(name);
    if (value && !value->empty()) {
      sources.systemLocale = *value;
      break;
    }
  }
  return sources;
}

std::string ChooseLanguage(const LanguageSources& sources) {
  // LANG loses only its charset and is not checked for two letters: "de_DE@euro" stays whole and
  // "C.UTF-8" gives "C".
  if (sources.lang && !sources.lang->empty()) return sources.lang->substr(0, sources.lang->find('.'));

  // ll_CC.charset@modifier, as the C library names locales.
  std::string_view locale = sources.systemLocale;
  // Example: "de_AT.ISO-8859-1@euro" is cut at its first "." or "@" to "de_AT", giving language
  // "de" and country "AT". "POSIX" has no underscore, fails the two-letter test and gives "C".
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::size_t underscore = locale.find('_');
  std::string language(locale.substr(0, underscore));
  const std::string_view country =
      underscore == std::string_view::npos ? std::string_view() : locale.substr(underscore + 1);
  if (!IsTwoLetters(language) || (underscore != std::string_view::npos && !IsTwoLetters(country))) return "C";
  if (language == "no") language = "nb";
  return country.empty() ? language : language + "_" + std::string(country);
}

}  // namespace l10n
