// Trimming, list splitting and case-insensitive comparison of UTF-16 text.
#include "util/StringUtils.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <string>

namespace util {

namespace {

// ICU takes 32-bit lengths; texts handled here (names, paths, descriptions) are far shorter.
int32_t Length32(std::u16string_view text) {
  return text.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX
                                                       : static_cast<int32_t>(text.size());
}

}  // namespace

std::u16string TrimLeadingChar(std::u16string_view text, char16_t c) {
  const size_t first = text.find_first_not_of(c);
  return first == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(first));
}

std::u16string TrimTrailingChar(std::u16string_view text, char16_t c) {
  const size_t last = text.find_last_not_of(c);
  return last == std::u16string_view::npos ? std::u16string()
                                           : std::u16string(text.substr(0, last + 1));
}

std::u16string TakeNextItem(std::u16string& list, char16_t sep) {
  const size_t pos = list.find(sep);
  if (pos == std::u16string::npos) {
    std::u16string item;
    item.swap(list);
    return item;
  }
  std::u16string item = list.substr(0, pos);
  list.erase(0, pos + 1);
  return item;
}

int CompareTextNoCase(std::u16string_view a, std::u16string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t result =
      u_strCaseCompare(a.data(), Length32(a), b.data(), Length32(b), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return a.compare(b);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool SameTextNoCase(std::u16string_view a, std::u16string_view b) {
  return CompareTextNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return CompareTextNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

std::u16string FillFirst(std::u16string text, std::u16string_view value) {
  const size_t s = text.find(u"%s");
  const size_t u = text.find(u"%u");
  const size_t pos = std::min(s, u);
  if (pos != std::u16string::npos) text.replace(pos, 2, value);
  return text;
}

std::u16string DecimalText(long long number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace util
