// The tables of the single-byte code pages: each byte's character and each character's byte,
// built once per page from ICU's mapping (built in, see SbcsIcuTables.cpp) and corrected to
// Windows' own tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace text {

/// One single-byte page. Every conversion of such a page (the code page services and the
/// block kernels) goes through this table, so that they all agree.
struct SbcsTable {
  unsigned codePage = 0;
  /// The character of each byte; U+FFFD for a byte the page leaves undefined.
  char16_t toUnicode[256];
  /// The byte of each UTF-16 unit: the page's own byte, its best fit, or the page's "?"
  /// (never a CR or LF byte for another character). Surrogates map to "?" (a supplementary
  /// character is one "?"). kNothing would drop the character (no page's table has it).
  uint16_t fromUnicode[65536];
  static constexpr uint16_t kNothing = 0x100;
  /// fromUnicode where the byte reads back as the character itself; kNothing where the page
  /// has no equivalent (a best fit or its "?"): the kernels' test for a replacement.
  uint16_t ownByte[65536];
  uint8_t question = '?';  ///< the page's "?": 0x3F, or 0x6F in EBCDIC
  uint8_t crByte = 0x0D;   ///< the byte of CR
  uint8_t lfByte = 0x0A;   ///< the byte of LF
  /// Bytes 0x00-0x7F decode to themselves and U+0000-U+007F encode to them.
  bool asciiIdentity = false;
  /// CR and LF each come from exactly one byte (crByte, lfByte), so kernels may find line
  /// ends by comparing bytes.
  bool byteLineEnds = false;
  /// U+0080-U+00FF each write one byte (none is a dropped character).
  bool latin1Bytes = false;
  /// The UTF-8 form of each byte's character (up to 3 bytes) and its length.
  uint8_t utf8[256][4];
  uint8_t utf8Length[256];
};

/// True when the page writes the character as a byte of its own (not replaced by a best
/// fit or by "?").
inline bool HasOwnByte(const SbcsTable& table, char32_t c) {
  return c < 0x10000 && table.ownByte[c] != SbcsTable::kNothing;
}

/// One correction of ICU's table to Windows' mapping. `character` U+FFFD: the byte is
/// undefined (and the character ICU gave it is no longer written as that byte).
struct SbcsOverride {
  unsigned codePage;
  uint8_t byte;
  char16_t character;
  /// The character ICU gave the byte is no longer written as it (the page lacks it).
  bool dropBefore = false;
};

/// The correction of a single byte of the page, or nullptr.
const SbcsOverride* FindOverride(unsigned codePage, uint8_t byte);
/// The correction that gives the page's byte for the character, or nullptr.
const SbcsOverride* FindOverrideOf(unsigned codePage, char16_t character);

/// Every correction, ascending by page and byte.
std::span<const SbcsOverride> WindowsOverrides();

/// The table of a single-byte page, built on first use and kept for the life of the process;
/// nullptr for an unknown, multi-byte or stateful page (and for the Unicode forms).
const SbcsTable* FindSbcsTable(unsigned codePage);

/// A character whose byte in ICU's mapping is not the first byte that decodes to it (ICU's
/// fallbacks, and "?" where ICU has no byte).
struct SbcsIcuExtra {
  char16_t character;
  uint8_t byte;
};

/// ICU's mapping of a single-byte page with the desktop's control characters, as the
/// configured converter gives it, written at development time by tools/codepages/
/// make_sbcs_tables so that these pages need no ICU at run time.
struct SbcsIcuMapping {
  unsigned codePage;
  uint8_t question;            ///< the page's "?"
  const char16_t* toUnicode;   ///< 256 characters, U+FFFD for an undefined byte
  const SbcsIcuExtra* extras;  ///< ascending by character
  size_t extraCount;
};

/// Every built-in mapping, ascending by page.
std::span<const SbcsIcuMapping> IcuMappings();
/// The built-in mapping of a page, or nullptr when it is not single-byte (or unknown).
const SbcsIcuMapping* FindIcuMapping(unsigned codePage);
/// The character of each byte of a built-in single-byte page, corrected to Windows' table, as
/// FindSbcsTable(codePage)->toUnicode holds it, without building the page's encoding columns
/// (256 KiB): for callers that only read. False when the page has no built-in mapping.
bool SbcsCharacters(unsigned codePage, std::span<char16_t, 256> out);
/// The mapping as a table (before CompleteSbcsTable): every character not in toUnicode or
/// extras is written as the page's "?".
std::unique_ptr<SbcsTable> SbcsTableFromIcuMapping(const SbcsIcuMapping& mapping);
/// The same table from ICU itself (loaded for it), or nullptr when ICU cannot be loaded or the
/// page is not single-byte: what the built-in mappings are generated from and checked against.
std::unique_ptr<SbcsTable> BuildIcuSbcsTable(unsigned codePage);

/// Applies the page's corrections and fills the derived fields; `toUnicode`, `fromUnicode`
/// and `question` must hold ICU's mapping. (Used by the code page services.)
void CompleteSbcsTable(SbcsTable& table);

}  // namespace text
