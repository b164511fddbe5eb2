// The code page catalogue (see CodePageCatalogue.h).
#include "codeshift/engine/CodePageCatalogue.h"

#include "text/CodePages.h"
#include "util/StringUtils.h"

#include <algorithm>
#include <string>

namespace codeshift {
namespace {

// The list being built: the enumeration passes no context to its callback.
std::vector<CodePageEntry>* workingList = nullptr;

// Only decimal digits are accepted, nine at most, so the value always fits an unsigned. Empty
// text, longer text or any non-digit gives 0.
unsigned ParseNumber(std::u16string_view text) {
  if (text.empty() || text.size() > 9) return 0;
  unsigned value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Keeps the span between the first and last characters above a space. Text that is empty or all
// blanks and controls gives an empty string.
std::u16string TrimBlanksAndControls(std::u16string_view text) {
  const auto kept = [](char16_t c) { return c > u' '; };
  const auto first = std::find_if(text.begin(), text.end(), kept);
  const auto last = std::find_if(text.rbegin(), text.rend(), kept).base();
  return first < last ? std::u16string(first, last) : std::u16string();
}

}  // namespace

// Returns true even when the callback stops the walk early by returning false.
bool EnumerateSystemCodePages(bool (*callback)(std::u16string_view numberText)) {
  for (const text::CodePageInfo& info : text::SupportedCodePages()) {
    const std::string number = std::to_string(info.Number);
    if (!callback(std::u16string(number.begin(), number.end()))) break;
  }
  return true;
}

// Example: "1252  (ANSI - Latin I)" loses its first word "1252", is trimmed to "(ANSI - Latin I)",
// loses its outer parentheses and becomes "ANSI - Latin I - (1252)".
std::u16string CodePageEntryText(std::u16string_view systemName, unsigned number) {
  std::u16string name(systemName.substr(0, 260));
  util::TakeNextItem(name, u' ');
  name = TrimBlanksAndControls(name);
  name = util::TrimTrailingChar(name, u')');
  name = util::TrimLeadingChar(name, u'(');
  const std::string suffix = " - (" + std::to_string(number) + ")";
  return name + std::u16string(suffix.begin(), suffix.end());
}

std::optional<CodePageEntry> FindCodePageEntry(unsigned number) {
  if (text::FindCodePage(number) == nullptr || !text::IsValidCodePage(number)) return std::nullopt;
  return CodePageEntry{CodePageEntryText(text::CodePageSystemName(number), number), number};
}

// A binary search keeps the list ordered without regard to case. An entry whose text matches an
// existing one, ignoring case, is dropped, so a page appears once.
bool AddCodePageEntry(std::u16string_view numberText) {
  const unsigned number = ParseNumber(numberText);
  if (workingList == nullptr || !text::IsValidCodePage(number)) return true;
  CodePageEntry entry{CodePageEntryText(text::CodePageSystemName(number), number), number};
  const auto less = [](const CodePageEntry& a, const CodePageEntry& b) {
    return util::CompareTextNoCase(a.text, b.text) < 0;
  };
  const auto at = std::lower_bound(workingList->begin(), workingList->end(), entry, less);
  if (at != workingList->end() && util::SameTextNoCase(at->text, entry.text)) return true;
  workingList->insert(at, std::move(entry));
  return true;
}

// Builds into a local list and points workingList at it, because the plain function-pointer
// callback has no other way to reach it. The pointer is cleared both after an exception and on
// return, so it never outlives the list, and `target` is replaced only when the enumeration
// reports success.
bool ListCodePages(std::vector<CodePageEntry>& target, const CodePageEnumeration& enumerate) {
  std::vector<CodePageEntry> list;
  workingList = &list;
  bool succeeded = false;
  try {
    succeeded = enumerate(AddCodePageEntry);
  } catch (...) {
    workingList = nullptr;
    throw;
  }
  workingList = nullptr;
  if (succeeded) target = std::move(list);
  return succeeded;
}

}  // namespace codeshift
