// GNU MO reading (see MoCatalogue.h). The file's own order and hash table are not trusted:
// the entries are sorted here, so a hostile file can at worst hide its own translations.
#include "l10n/MoCatalogue.h"

#include <algorithm>

namespace l10n {
namespace {

constexpr std::uint32_t MoMagic = 0x950412DE;
constexpr std::size_t HeaderSize = 28;  // magic, revision, count, two tables, hash size/offset

// The caller must make sure that offset + 4 lies inside the bytes. Each byte goes through unsigned
// char, so a byte such as 0xDE does not sign-extend into the higher bits.
std::uint32_t Read32(std::string_view bytes, std::size_t offset, bool bigEndian) {
  const auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]));
  };
  return bigEndian ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
}

// Uppercases ASCII letters only, whatever the C locale is.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiUpper(text[i]) != AsciiUpper(prefix[i])) return false;
  return true;
}

// Strips spaces, tabs and CRs at both ends, so the value of a header line ending in CR LF still
// matches.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<MoCatalogue> MoCatalogue::Parse(std::string_view bytes) {
  // With at least 28 bytes, every Read32 of the header fields below (offsets 0 to 16) stays inside
  // the data.
  if (bytes.size() < HeaderSize) return std::nullopt;
  bool bigEndian;
  // The magic decides the byte order. A value that matches in neither order is not an MO file.
  if (Read32(bytes, 0, false) == MoMagic)
    bigEndian = false;
  else if (Read32(bytes, 0, true) == MoMagic)
    bigEndian = true;
  else
    return std::nullopt;
  // Any nonzero revision is rejected, whether in its major or its minor half.
  if (Read32(bytes, 4, bigEndian) != 0) return std::nullopt;

  // These are 64-bit values, so a table offset plus count * 8 cannot wrap. A count of 0xFFFFFFFF
  // or a table at 0xFFFFFFF8 fails the check instead of turning into a small number.
  const std::uint64_t size = bytes.size();
  const std::uint64_t count = Read32(bytes, 8, bigEndian);
  const std::uint64_t keyTable = Read32(bytes, 12, bigEndian);
  const std::uint64_t valueTable = Read32(bytes, 16, bigEndian);
  // Each table holds count descriptors of 8 bytes. Once both table ends are checked here,
  // descriptor can read at keyTable + i * 8 with no further bounds test.
  if (keyTable + count * 8 > size || valueTable + count * 8 > size) return std::nullopt;

  MoCatalogue catalogue;
  catalogue.entries_.reserve(count);
  // A string descriptor: length, then offset; the string must lie inside the data. Only the
  // part before the first NUL counts (plural entries hold further forms after it).
  const auto descriptor = [&](std::uint64_t at, std::uint32_t& offset, std::uint32_t& length) {
    const std::uint32_t len = Read32(bytes, at, bigEndian);
    const std::uint32_t off = Read32(bytes, at + 4, bigEndian);
    // The sum is formed in 64 bits, so an offset of 0xFFFFFFF0 plus a small length fails instead
    // of wrapping.
    if (static_cast<std::uint64_t>(off) + len > size) return false;
    // Example: the key "file\0files" of length 10 has its NUL at 4, so the stored length is 4 and
    // Find("file") matches it.
    const std::size_t nul = bytes.substr(off, len).find('\0');
    offset = off;
    length = nul == std::string_view::npos ? len : static_cast<std::uint32_t>(nul);
    return true;
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    Entry e{};
    if (!descriptor(keyTable + i * 8, e.keyOffset, e.keyLength) ||
        !descriptor(valueTable + i * 8, e.valueOffset, e.valueLength))
      return std::nullopt;
    catalogue.entries_.push_back(e);
  }
  // Key and Value read from this copy of the bytes, so the copy must be made before sorting.
  // Entries therefore stay valid after the caller's buffer is gone.
  catalogue.bytes_.assign(bytes);

  auto& entries = catalogue.entries_;
  const auto byKey = [&](const Entry& a, const Entry& b) { return catalogue.Key(a) < catalogue.Key(b); };
  // The stable sort keeps equal keys in file order, and unique keeps the first of each run, so of
  // two "c" entries the earlier one wins.
  std::stable_sort(entries.begin(), entries.end(), byKey);
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [&](const Entry& a, const Entry& b) { return catalogue.Key(a) == catalogue.Key(b); }),
                entries.end());
  return catalogue;
}

// A binary search over the sorted entries. It needs the sort and duplicate removal done in Parse.
std::optional<std::string_view> MoCatalogue::Find(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [&](const Entry& e, std::string_view k) { return Key(e) < k; });
  if (it == entries_.end() || Key(*it) != key) return std::nullopt;
  return Value(*it);
}

std::string_view MoCatalogue::Header() const { return Find(std::string_view()).value_or(std::string_view()); }

bool DeclaresUtf8(std::string_view header) {
  constexpr std::string_view field = "Content-Type: ";
  // Only the first line that starts with "Content-Type: " decides the result; later lines are not
  // read.
  while (!header.empty()) {
    const std::size_t end = header.find('\n');
    const std::string_view line = header.substr(0, end);
    if (StartsWithNoCase(line, field)) {
      std::string value(TrimBlanks(line.substr(field.size())));
      std::transform(value.begin(), value.end(), value.begin(), AsciiUpper);
      // The value is uppercased first, so "charset=utf-8" matches; it is searched anywhere in the
      // value.
      return value.find("CHARSET=UTF-8") != std::string::npos;
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace l10n
