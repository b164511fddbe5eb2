// The system's code page services: the table of supported Windows code pages and the
// conversion of bytes to UTF-16 text and back, on ICU.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform {

struct CodePageInfo {
  unsigned Number;          ///< Windows code page identifier, e.g. 1252
  const char* IcuName;      ///< ICU converter name
  const char* Description;  ///< e.g. "ANSI - Latin I"
};

/// Every supported code page, ascending by number.
std::span<const CodePageInfo> SupportedCodePages();
/// True when the number is in the table and ICU opens its converter.
bool IsValidCodePage(unsigned codePage);
/// The system name "number  (description)", e.g. "1252  (ANSI - Latin I)"; empty when unknown.
std::u16string CodePageSystemName(unsigned codePage);

/// Decodes bytes of the code page. Legacy pages never fail (invalid bytes become U+FFFD);
/// UTF-8 (65001) is strict. Throws util::AppError: "Invalid code page" for an unknown number,
/// "No mapping for the Unicode character exists in the target multi-byte code page" for
/// undecodable UTF-8.
std::u16string BytesToText(unsigned codePage, std::string_view bytes);
/// Encodes text into the code page; never fails for a valid page (best fit, else '?').
/// Throws util::AppError "Invalid code page" for an unknown number.
std::string TextToBytes(unsigned codePage, std::u16string_view text);

/// The Windows ANSI code page of the user's language (LC_ALL, LC_CTYPE, LANG); never 65001.
unsigned DefaultAnsiCodePage();

}  // namespace platform
