// Fuzz target: any bytes read as a GNU MO catalogue are refused or give a catalogue whose
// lookups stay inside the data; the translation layer serving such a catalogue from disk
// gives a text for every lookup and never fails.
#include "FuzzSupport.h"
#include "l10n/GettextInstance.h"
#include "l10n/MoCatalogue.h"

#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  // The first piece is a key to look up, the rest the catalogue's bytes.
  const std::string key(input.Piece('\n'));
  // A copy of exactly the catalogue's size, so that a read past it shows under the sanitizer.
  const std::string bytes(input.Rest());
  const std::optional<l10n::MoCatalogue> mo = l10n::MoCatalogue::Parse(bytes);
  if (mo) {
    FUZZ_CHECK(mo->size() <= bytes.size() / 8);
    FUZZ_CHECK(mo->Header().size() <= bytes.size());
    l10n::DeclaresUtf8(mo->Header());
    if (const std::optional<std::string_view> found = mo->Find(key)) FUZZ_CHECK(found->size() <= bytes.size());
    FUZZ_CHECK(mo->Find(std::string(bytes.size() + 1, 'x')) == std::nullopt);
  }
  // The same bytes as a built-in catalogue: every lookup gives a text, translated or not.
  const l10n::BuiltInFile files[] = {{"de/LC_MESSAGES/default.mo", bytes}};
  l10n::TGnuGettextInstance instance(fuzzsupport::ScratchDir() + "/no-such-folder", files, "de_DE",
                                     [](const std::u16string&, const std::u16string&) {});
  const std::u16string text = u"Destination directory: \r\n %s \r\ndoes not exist - Create?";
  FUZZ_CHECK(!instance.dgettext("default", text).empty());
  FUZZ_CHECK(instance.dgettext("default", u"") == u"");
  return 0;
}
