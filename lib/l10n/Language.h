// The choice of the user-interface language at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace l10n {

/// Where the language comes from: the variable "LANG" (unset: nothing) and the user's locale
/// as the C library names it ("de_AT.UTF-8", "C"; empty when none is set).
struct LanguageSources {
  std::optional<std::string> lang;
  std::string systemLocale;
};

/// The sources of the running process: "LANG", and for the locale the first of "LC_ALL"
/// and "LC_MESSAGES" that is set, as the C library takes them for messages.
LanguageSources LanguageSourcesFromEnvironment();

/// The language code: a non-empty "LANG" cut before its first "."; otherwise the locale's
/// two-letter language and country ("de_AT"; "no" becomes "nb"; a locale without a country
/// gives the language alone); otherwise "C".
std::string ChooseLanguage(const LanguageSources& sources);

}  // namespace l10n
