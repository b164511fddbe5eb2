// Trimming, list splitting and case-insensitive comparison of UTF-16 text.
#include "util/StringUtils.h"

#include "util/Icu.h"

#include <algorithm>
#include <climits>
#include <string>

namespace util {

namespace {

// ICU takes 32-bit lengths; texts handled here (names, paths, descriptions) are far shorter.
int32_t Length32(std::u16string_view text) {
  // A longer text is clamped, so ICU would see only its first INT32_MAX units.
  return text.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(text.size());
}

}  // namespace

std::u16string TrimLeadingChar(std::u16string_view text, char16_t c) {
  const size_t first = text.find_first_not_of(c);
  // An empty text, or one made only of c, has no other unit (npos) and gives an empty string.
  return first == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(first));
}

std::u16string TrimTrailingChar(std::u16string_view text, char16_t c) {
  const size_t last = text.find_last_not_of(c);
  // last + 1 is the length up to and including the last unit that is not c.
  return last == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(0, last + 1));
}

std::u16string TakeNextItem(std::u16string& list, char16_t sep) {
  const size_t pos = list.find(sep);
  // Without a separator the whole rest is the item, and swapping leaves list empty. So "a,b" gives
  // "a", then "b", then "" with list already empty.
  if (pos == std::u16string::npos) {
    std::u16string item;
    item.swap(list);
    return item;
  }
  std::u16string item = list.substr(0, pos);
  // This erases the item and exactly one separator, so "a,,b" yields "a", then an empty item, then
  // "b".
  list.erase(0, pos + 1);
  return item;
}

namespace {

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

}  // namespace

int CompareTextNoCase(std::u16string_view a, std::u16string_view b) {
  // Names, keys and paths are mostly ASCII, whose folding is its lower case: ICU is loaded
  // only for the others (where a Kelvin sign is also a "k").
  if (IsAscii(a) && IsAscii(b)) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const char16_t x = FoldAscii(a[i]), y = FoldAscii(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    // Equal up to the shorter length, the shorter text sorts first: "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  UErrorCode status = U_ZERO_ERROR;
  const int32_t result =
      Icu().u_strCaseCompare(a.data(), Length32(a), b.data(), Length32(b), U_FOLD_CASE_DEFAULT, &status);
  // If ICU fails, the result is a case-sensitive code-unit comparison, which is not reduced to -1,
  // 0 or 1.
  if (U_FAILURE(status)) return a.compare(b);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool SameTextNoCase(std::u16string_view a, std::u16string_view b) { return CompareTextNoCase(a, b) == 0; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  // A text with fewer units than the prefix is never a match. Otherwise only its head of the
  // prefix's length is compared.
  if (text.size() < prefix.size()) return false;
  return CompareTextNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

std::u16string FillFirst(std::u16string text, std::u16string_view value) {
  const size_t s = text.find(u"%s");
  const size_t u = text.find(u"%u");
  // npos is the largest size_t, so min picks whichever placeholder comes first and stays npos only
  // when neither occurs. For example, "%u of %s" fills the "%u".
  const size_t pos = std::min(s, u);
  if (pos != std::u16string::npos) text.replace(pos, 2, value);
  return text;
}

std::u16string DecimalText(long long number) {
  const std::string digits = std::to_string(number);
  // Digits and the minus sign are ASCII, so widening each char gives the UTF-16 text.
  return std::u16string(digits.begin(), digits.end());
}

namespace {

void AppendHex(std::u16string& out, const char16_t* prefix, unsigned value, int digits) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  out += prefix;
  // Nibbles are emitted from the most significant down. For example, value 0x1B with 2 digits
  // gives "1B", and 0x85 with 4 digits gives "0085".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += Digits[(value >> shift) & 0xF];
}

// A byte of a file name that is not UTF-8 travels as U+DC00 plus the byte (fs/NativePath).
constexpr char16_t EscapedByteBase = 0xDC00;

bool IsBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

std::u16string EscapeForDisplay(std::u16string_view text, bool keepBreaks) {
  std::u16string safe;
  safe.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only a high surrogate followed by a low one is copied as a pair. A lone surrogate goes on to
    // the later branches.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      safe += c;  // a surrogate pair: one character above U+FFFF
      safe += text[++i];
    } else if (keepBreaks && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      safe += u'\n';
      ++i;
    } else if (c == u'\t') {
      safe += u"\\t";
    } else if (c == u'\n') {
      safe += u"\\n";
    } else if (c == u'\r') {
      safe += u"\\r";
    } else if (c < 0x20 || c == 0x7F) {
      // For example, ESC (0x1B) becomes "\x1B".
      AppendHex(safe, u"\\x", c, 2);
    } else if ((c >= 0x80 && c <= 0x9F) || IsBidiControl(c)) {
      AppendHex(safe, u"\\u", c, 4);
    } else if (c >= EscapedByteBase + 0x80 && c <= EscapedByteBase + 0x9F) {
      AppendHex(safe, u"\\x", c - EscapedByteBase, 2);
    } else {
      safe += c;
    }
  }
  return safe;
}

}  // namespace util
