// The platform maker's published best fit: the bytes a page writes for a Unicode character it
// does not have (Ā → A, ∞ → 8, fullwidth letters → ASCII). The tables are generated from the
// published files by tools/codepages/make_bestfit_tables.py.
#pragma once

#include <cstdint>
#include <span>

namespace text {

struct BestFitEntry {
  char16_t character;
  uint16_t bytes;  ///< one byte, or lead byte << 8 | trail byte
};

struct BestFitPage {
  unsigned codePage;
  /// Ascending by character; only characters whose bytes decode to another one.
  std::span<const BestFitEntry> entries;
  /// The published character of each byte of a single-byte page (U+FFFD: undefined);
  /// nullptr for a double-byte page.
  const char16_t* bytes;
};

/// Every page with a published best fit, ascending by number.
std::span<const BestFitPage> BestFitPages();
/// The page's entry, or nullptr when the platform publishes no best fit for it.
const BestFitPage* FindBestFit(unsigned codePage);
/// The bytes the page writes as a best fit for the character (as BestFitEntry::bytes), or -1.
int BestFitBytes(const BestFitPage& page, char16_t c);

}  // namespace text
