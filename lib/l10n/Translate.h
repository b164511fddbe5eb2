// Translation lookups. Until message catalogues are loaded these give the text itself;
// the translation layer replaces their bodies, not their callers.
#pragma once

#include <string>
#include <string_view>

namespace l10n {

/// The translation of an English text in the domain "default".
std::u16string gettext(std::u16string_view text);
/// The translation of an English text in the named domain (the dialogs use "dialogs").
std::u16string dgettext(std::string_view domain, std::u16string_view text);

}  // namespace l10n
