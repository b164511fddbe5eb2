// Look-ups in the generated best-fit tables.
#include "text/BestFitTables.h"

#include <algorithm>

namespace text {

// Binary search that relies on BestFitPages being ascending by page number; a number with no page
// gives nullptr.
const BestFitPage* FindBestFit(unsigned codePage) {
  const auto pages = BestFitPages();
  const auto it = std::lower_bound(pages.begin(), pages.end(), codePage,
                                   [](const BestFitPage& page, unsigned n) { return page.codePage < n; });
  return it != pages.end() && it->codePage == codePage ? &*it : nullptr;
}

// The same search over the page's entries by character; a character absent from the page gives -1.
int BestFitBytes(const BestFitPage& page, char16_t c) {
  const auto it = std::lower_bound(page.entries.begin(), page.entries.end(), c,
                                   [](const BestFitEntry& entry, char16_t x) { return entry.character < x; });
  return it != page.entries.end() && it->character == c ? it->bytes : -1;
}

}  // namespace text
