// Character trimming, separator-delimited lists and case-insensitive comparison of UTF-16 text.
#pragma once

#include <string>
#include <string_view>

namespace util {

/// The text without the run of `c` at its start.
std::u16string TrimLeadingChar(std::u16string_view text, char16_t c);
/// The text without the run of `c` at its end.
std::u16string TrimTrailingChar(std::u16string_view text, char16_t c);
/// Takes the first `sep`-separated item off `list` (item and one separator removed) and
/// returns it. Items are not trimmed; an empty list gives an empty item.
std::u16string TakeNextItem(std::u16string& list, char16_t sep);

/// The lower case of an ASCII capital; any other unit as it is. (Full case folding of ASCII.)
inline char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

/// Compares without regard to case (ICU case folding): <0, 0, >0.
int CompareTextNoCase(std::u16string_view a, std::u16string_view b);
/// True when both texts are equal without regard to case.
bool SameTextNoCase(std::u16string_view a, std::u16string_view b);
/// True when `text` is at least as long as `prefix` and its head equals it without regard to case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);

/// The text with its first "%s" or "%u" (whichever comes first) replaced by `value`; a text
/// without either is returned as it is. Used on translated texts, whose order may differ.
std::u16string FillFirst(std::u16string text, std::u16string_view value);
/// The decimal digits of a number, e.g. for FillFirst.
std::u16string DecimalText(long long number);

/// A name made safe to show on a line of a log or terminal: it can neither break the line,
/// send a terminal sequence nor reorder the text around it. TAB, LF and CR become \t, \n
/// and \r, the other C0 controls and DEL \xHH, the C1 controls and the bidirectional
/// embeddings, overrides and isolates (U+202A-202E, U+2066-2069) \uHHHH, and the stray
/// bytes 0x80-0x9F of a name that is not UTF-8 (carried as U+DC80-DC9F) \xHH. With
/// `keepBreaks`, the CR LF breaks of a window's message become plain line ends (LF).
std::u16string EscapeForDisplay(std::u16string_view text, bool keepBreaks = false);

}  // namespace util
