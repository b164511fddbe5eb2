// Writes small GNU MO files for the tests, in either byte order and, on request, with the
// entries left in the given (unsorted) order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace l10ntest {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline void Put32(std::string& out, std::size_t at, std::uint32_t v, bool bigEndian) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}

/// Layout: 28-byte header, key table at 28, value table after it, then the strings, each
/// followed by a NUL, keys first.
inline std::string MakeMo(const Entries& entries, bool bigEndian = false) {
  const auto n = static_cast<std::uint32_t>(entries.size());
  std::string out(28 + 16 * static_cast<std::size_t>(n), '\0');
  Put32(out, 0, 0x950412DE, bigEndian);
  Put32(out, 8, n, bigEndian);
  Put32(out, 12, 28, bigEndian);
  Put32(out, 16, 28 + 8 * n, bigEndian);
  const auto add = [&](std::size_t descriptor, const std::string& s) {
    Put32(out, descriptor, static_cast<std::uint32_t>(s.size()), bigEndian);
    Put32(out, descriptor + 4, static_cast<std::uint32_t>(out.size()), bigEndian);
    out += s;
    out += '\0';
  };
  for (std::uint32_t i = 0; i < n; ++i) add(28 + 8 * i, entries[i].first);
  for (std::uint32_t i = 0; i < n; ++i) add(28 + 8 * (n + i), entries[i].second);
  return out;
}

inline const std::string Utf8Header =
    "Project-Id-Version: test\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n";
inline const std::string Latin1Header =
    "Project-Id-Version: test\nMIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n";

}  // namespace l10ntest
