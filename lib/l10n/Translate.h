// Translation lookups and the program's translation start-up. Before start-up (and in
// programs that never start it, such as base64) every lookup gives the text itself.
#pragma once

#include "l10n/GettextInstance.h"

#include <span>
#include <string>
#include <string_view>

namespace l10n {

/// The translation of an English text in the domain "default".
std::u16string gettext(std::u16string_view text);
/// The translation of an English text in the named domain (the dialogs use "dialogs").
std::u16string dgettext(std::string_view domain, std::u16string_view text);

/// Start-up: the catalogue folder of the executable (CatalogueFolder), the built-in
/// catalogues, and the language chosen from the environment (ChooseLanguage). A catalogue
/// without the UTF-8 declaration is reported through the problem reporter.
void StartTranslation(std::string_view executablePath, std::span<const BuiltInFile> builtIns);
/// The same with every choice given (tests and tools).
void StartTranslation(std::string folder, std::span<const BuiltInFile> builtIns, std::string language);
/// Lookups give their texts again.
void StopTranslation();

/// The language chosen at start-up, "C" before it.
std::string CurrentLanguage();
/// True when the domain has a catalogue for the current language.
bool HasCatalogue(std::string_view domain);

/// Replaces how a catalogue problem is reported for instances started afterwards; the
/// default writes the message to standard error (the command line). Windows install a
/// message box.
void SetProblemReporter(ProblemReporter reporter);

}  // namespace l10n
