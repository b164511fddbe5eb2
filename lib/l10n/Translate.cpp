// Identity lookups until the message catalogues are wired in.
#include "l10n/Translate.h"

namespace l10n {

std::u16string gettext(std::u16string_view text) { return std::u16string(text); }

std::u16string dgettext(std::string_view /*domain*/, std::u16string_view text) {
  return std::u16string(text);
}

}  // namespace l10n
