// A GNU MO message catalogue read from bytes, every offset checked against the data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace l10n {

class MoCatalogue {
 public:
  /// Reads a GNU MO file of either byte order, revision 0. Returns nothing when the bytes
  /// are no such file: wrong magic or revision, or any table, offset or length that reaches
  /// past the end of the data. Keys and translations are taken up to their first NUL (the
  /// singular form of a plural entry).
  static std::optional<MoCatalogue> Parse(std::string_view bytes);

  /// The translation of a key, nothing when the catalogue has no entry for it.
  std::optional<std::string_view> Find(std::string_view key) const;

  /// The header: the translation of the empty key, empty when there is none.
  std::string_view Header() const;

  /// Number of entries, the header included.
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t keyOffset, keyLength, valueOffset, valueLength;
  };

  std::string_view Key(const Entry& e) const { return std::string_view(bytes_).substr(e.keyOffset, e.keyLength); }
  std::string_view Value(const Entry& e) const { return std::string_view(bytes_).substr(e.valueOffset, e.valueLength); }

  std::string bytes_;
  std::vector<Entry> entries_;  // sorted by key, first of equal keys kept
};

/// True when a catalogue header declares UTF-8: its "Content-Type" line (field name
/// compared without regard to case) has a value containing "charset=UTF-8" in any case.
bool DeclaresUtf8(std::string_view header);

}  // namespace l10n
