// The catalogue of code pages the user can choose: display texts built from the system's
// names, ordered without regard to case, each with its code page number.
#pragma once

#include "util/Messages.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace codeshift {

namespace msg {
/// What the front ends say when the catalogue cannot be listed, and its entry for a code page
/// found per file.
inline constexpr std::u16string_view kErrorReadingCodePages = util::msg::Msg(u"Error reading code pages");
inline constexpr std::u16string_view kAutomaticEntry = util::msg::Msg(u"Automatic (detect per file)");
}  // namespace msg

struct CodePageEntry {
  std::u16string text;  ///< e.g. "ANSI - Latin I - (1252)"
  unsigned number;      ///< e.g. 1252
};

/// Calls the callback once per supported code page with its number as decimal text, and
/// tells whether the enumeration succeeded.
using CodePageEnumeration = std::function<bool(bool (*callback)(std::u16string_view numberText))>;

/// The system's enumeration: every code page of the platform's table.
bool EnumerateSystemCodePages(bool (*callback)(std::u16string_view numberText));

/// Replaces the contents of `target` by the catalogue and returns true; when the enumeration
/// fails, returns false and leaves `target` as it was. Not re-entrant (GUI thread only).
bool ListCodePages(std::vector<CodePageEntry>& target, const CodePageEnumeration& enumerate = EnumerateSystemCodePages);

/// The catalogue's entry of one code page, or nothing when the page is not in it: what
/// ListCodePages would list for the number, without opening every other page.
std::optional<CodePageEntry> FindCodePageEntry(unsigned number);

/// The enumeration's callback: adds the entry of a valid code page to the list being built
/// by ListCodePages. Always asks the enumeration to continue.
bool AddCodePageEntry(std::u16string_view numberText);

/// The display text "%s - (%u)" of a system name such as "1252  (ANSI - Latin I)": its first
/// word dropped, blanks and control characters trimmed, closing parentheses at its end and
/// opening ones at its start removed.
std::u16string CodePageEntryText(std::u16string_view systemName, unsigned number);

}  // namespace codeshift
