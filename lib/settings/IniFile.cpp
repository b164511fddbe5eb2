// Profile files: a line-preserving INI editor with atomic replacement of the file.
#include "settings/IniFile.h"

#include "fs/FileIO.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "util/Errors.h"
#include "util/Messages.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace settings {
namespace {

// For every line, bytes followed by eol, after the optional byte order mark, rebuilds the file
// exactly.
struct Line {
  std::string bytes;  // the line as stored, without its terminator
  std::string eol;    // "\n", "\r\n", "\r" or "" for a last line without one
};

// Other covers blank lines, comments, and text with neither a header nor '='. They are kept as
// they are but never matched.
enum class LineKind { Section, Key, Other };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::u16string name;   // section or key name, trimmed
  std::u16string value;  // key value, trimmed
};

// The file as lines; lines we do not change are written back byte for byte.
struct Document {
  // Set when the file starts with EF BB BF. Those bytes are left out of the first line and written
  // back first by Bytes.
  bool bom = false;
  std::vector<Line> lines;
  std::string newLine = "\n";  // terminator for lines we add: the file's own style
};

// Only space and tab count as blank. Other whitespace stays part of names and values.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

// The checks run in order: blank or comment, then a header, then key=value. "[ Main ] x" gives
// section "Main", and text after ']' is ignored. "[Main" without ']' takes the rest as the name.
// "a = b = c" splits at the first '=', giving key "a" and value "b = c". A header line is never a
// key, even if it contains '='.
ParsedLine Parse(const Line& line) {
  ParsedLine p;
  const std::u16string text = Trim(util::FromUtf8(line.bytes));
  if (text.empty() || text[0] == u';' || text[0] == u'#') return p;
  if (text[0] == u'[') {
    const size_t close = text.find(u']');
    p.kind = LineKind::Section;
    p.name =
        Trim(std::u16string_view(text).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
    return p;
  }
  const size_t eq = text.find(u'=');
  if (eq == std::u16string::npos) return p;
  p.kind = LineKind::Key;
  p.name = Trim(std::u16string_view(text).substr(0, eq));
  p.value = Trim(std::u16string_view(text).substr(eq + 1));
  return p;
}

// Replaces any lower-level error with the unable-to-write message naming this file.
util::AppError WriteError(const std::u16string& fileName) {
  return util::AppError(util::msg::kUnableToWrite, fileName, 0);
}

// Reads the file into lines. A missing file is an empty document; any other failure is
// empty for readers and refused for writers, so that a file we could not read is never
// overwritten with a fraction of its content.
Document Load(const std::u16string& fileName, bool forWrite) {
  Document doc;
  struct stat st {};
  // Only a stat failure with ENOENT gives the empty document. Other stat errors fall through to
  // the read, which then decides.
  if (fs::FileSystem().stat(fs::ToNativePath(fileName).c_str(), &st) != 0 && errno == ENOENT) return doc;
  std::string bytes;
  try {
    bytes = fs::ReadWholeFile(fileName);
  } catch (const util::AppError&) {
    // Readers see an unreadable file as empty and so return their defaults. Writers throw, so the
    // file is never saved from a partial read.
    if (!forWrite) return doc;
    throw WriteError(fileName);
  }

  size_t pos = 0;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    doc.bom = true;
    pos = 3;
  }
  bool styleSeen = false;
  while (pos < bytes.size()) {
    // A line ends at LF, CR LF or a lone CR, as everywhere else in the system.
    const size_t end = bytes.find_first_of("\r\n", pos);
    Line line;
    if (end == std::string::npos) {
      line.bytes = bytes.substr(pos);
      pos = bytes.size();
    } else {
      line.bytes = bytes.substr(pos, end - pos);
      // CR LF is tested first so that it is one terminator, not a CR followed by an empty line.
      line.eol = bytes.compare(end, 2, "\r\n") == 0 ? "\r\n" : bytes.substr(end, 1);
      // The first terminated line sets the style for added lines. A file with no terminator keeps
      // "\n".
      if (!styleSeen) {
        doc.newLine = line.eol;
        styleSeen = true;
      }
      pos = end + line.eol.size();
    }
    doc.lines.push_back(std::move(line));
  }
  return doc;
}

// The whole file goes through the safe writer: a temporary file beside it, flushed and
// renamed over it, so a failure leaves the old file as it was.
std::string Bytes(const Document& doc) {
  std::string bytes;
  if (doc.bom) bytes = "\xEF\xBB\xBF";
  for (const Line& line : doc.lines) {
    bytes += line.bytes;
    bytes += line.eol;
  }
  return bytes;
}

// Any failure of the safe write comes out as the file's write error.
void WriteBytes(const std::u16string& fileName, const std::string& bytes) {
  try {
    fs::WriteFileSafely(fileName, bytes);
  } catch (const util::AppError&) {
    throw WriteError(fileName);
  }
}

void Save(const std::u16string& fileName, const Document& doc) { WriteBytes(fileName, Bytes(doc)); }

// Lines [begin, end) of the first section with that name, begin being its header.
struct SectionRange {
  size_t begin, end;
};

// Section names match without regard to case, and only the first header counts. The range runs to
// the next header of any name, or to the end. Lines before the first header belong to no section.
std::optional<SectionRange> FindSection(const Document& doc, std::u16string_view section) {
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    const ParsedLine p = Parse(doc.lines[i]);
    if (p.kind != LineKind::Section || !util::SameTextNoCase(p.name, section)) continue;
    size_t end = i + 1;
    while (end < doc.lines.size() && Parse(doc.lines[end]).kind != LineKind::Section) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

// Starts after the header and returns the first matching key. Later keys with the same name are
// never seen.
std::optional<size_t> FindKey(const Document& doc, const SectionRange& r, std::u16string_view key) {
  for (size_t i = r.begin + 1; i < r.end; ++i) {
    const ParsedLine p = Parse(doc.lines[i]);
    if (p.kind == LineKind::Key && util::SameTextNoCase(p.name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::u16string> FindValue(const Document& doc, std::u16string_view section, std::u16string_view key) {
  const auto r = FindSection(doc, section);
  if (!r) return std::nullopt;
  const auto k = FindKey(doc, *r, key);
  if (!k) return std::nullopt;
  return Parse(doc.lines[*k]).value;
}

// A value on one line: a line break in it would split the entry and corrupt the file.
std::string ValueBytes(std::u16string_view value) {
  std::u16string v(value);
  for (char16_t& c : v)
    if (c == u'\r' || c == u'\n') c = u' ';
  return util::ToUtf8(v);
}

// Run before appending, so an added line does not join a last line that had no terminator.
void EnsureTerminated(Document& doc) {
  if (!doc.lines.empty() && doc.lines.back().eol.empty()) doc.lines.back().eol = doc.newLine;
}

// There are three cases: a missing section is appended with its key, an existing key gets a new
// value in place, or a new key is inserted into the section.
void SetValue(Document& doc, std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  const std::string keyLine = util::ToUtf8(key) + "=" + ValueBytes(value);
  const auto r = FindSection(doc, section);
  if (!r) {
    EnsureTerminated(doc);
    // A blank line separates the new section unless the file is empty or already ends in a blank
    // line.
    if (!doc.lines.empty() && !Trim(util::FromUtf8(doc.lines.back().bytes)).empty())
      doc.lines.push_back(Line{"", doc.newLine});
    doc.lines.push_back(Line{"[" + util::ToUtf8(section) + "]", doc.newLine});
    doc.lines.push_back(Line{keyLine, doc.newLine});
  } else if (const auto k = FindKey(doc, *r, key)) {
    // Keep the key's own spelling; only the value changes.
    const std::string& old = doc.lines[*k].bytes;
    // The raw bytes up to and including the first '=' are kept. "  Width = 10" set to 20 becomes "
    // Width =20", so spacing after '=' is not kept.
    doc.lines[*k].bytes = old.substr(0, old.find('=') + 1) + ValueBytes(value);
  } else {
    // After the section's last non-blank line, so that blank lines keep separating sections.
    size_t at = r->end;
    while (at > r->begin + 1 && Trim(util::FromUtf8(doc.lines[at - 1].bytes)).empty()) --at;
    if (at == doc.lines.size())
      EnsureTerminated(doc);
    else if (doc.lines[at - 1].eol.empty())
      doc.lines[at - 1].eol = doc.newLine;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), Line{keyLine, doc.newLine});
  }
}

// Both return false when there was nothing to remove.
bool RemoveSection(Document& doc, std::u16string_view section) {
  const auto r = FindSection(doc, section);
  if (!r) return false;
  doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(r->begin),
                  doc.lines.begin() + static_cast<std::ptrdiff_t>(r->end));
  return true;
}

// Only the first matching key goes. A later duplicate then becomes the one that is found.
bool RemoveKey(Document& doc, std::u16string_view section, std::u16string_view key) {
  const auto r = FindSection(doc, section);
  if (!r) return false;
  const auto k = FindKey(doc, *r, key);
  if (!k) return false;
  doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*k));
  return true;
}

// to_string gives ASCII only, so each byte widens directly: -42 becomes u"-42".
std::u16string DecimalText(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// "0x" needs at least one hex digit and takes no sign. "-0x1" falls to the decimal path and fails
// at 'x'. Surrounding blanks make it fail, but values arrive already trimmed by Parse. value is
// written only on success.
bool ParseProfileInteger(std::u16string_view t, int& value) {
  if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X')) {
    uint64_t v = 0;
    for (size_t i = 2; i < t.size(); ++i) {
      const char16_t c = t[i];
      int d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        return false;
      v = v * 16 + static_cast<uint64_t>(d);
      // Checked after each digit, so the sum cannot overflow: "0x100000000" is refused at its
      // ninth digit.
      if (v > 0xFFFFFFFFu) return false;
    }
    // Hexadecimal covers the full 32 bits: 0xFFFFFFFF is -1.
    value = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  if (i == t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    v = v * 10 + (t[i] - u'0');
    // Allows up to INT_MAX + 1 so that "-2147483648" fits. The same magnitude without a sign is
    // refused by the range check below.
    if (v > int64_t(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// Every method reloads the file from fileName_. Nothing is cached between calls.
IniFile::IniFile(std::u16string_view fileName) : fileName_(fs::AbsoluteFileName(fileName)) {}

std::u16string IniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                   std::u16string_view defaultValue) const {
  auto v = FindValue(Load(fileName_, false), section, key);
  return v ? std::move(*v) : std::u16string(defaultValue);
}

int IniFile::ReadInteger(std::u16string_view section, std::u16string_view key, int defaultValue) const {
  int value = defaultValue;
  // A missing key parses as empty and fails, so the default comes back. Text like "yes" gives the
  // default too.
  if (!ParseProfileInteger(ReadString(section, key, u""), value)) return defaultValue;
  return value;
}

// Any non-zero integer is true, including "0xFFFFFFFF".
bool IniFile::ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// Each call loads, edits and saves the whole file on its own. Several writes each replace the file
// again, which IniBatch avoids.
void IniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  Document doc = Load(fileName_, true);
  SetValue(doc, section, key, value);
  Save(fileName_, doc);
}

void IniFile::WriteInteger(std::u16string_view section, std::u16string_view key, int value) {
  WriteString(section, key, DecimalText(value));
}

void IniFile::WriteBool(std::u16string_view section, std::u16string_view key, bool value) {
  WriteString(section, key, value ? u"1" : u"0");
}

// Returns the trimmed header names in file order, so a section that appears twice is listed twice.
std::vector<std::u16string> IniFile::ReadSections() const {
  std::vector<std::u16string> names;
  const Document doc = Load(fileName_, false);
  for (const Line& line : doc.lines) {
    ParsedLine p = Parse(line);
    if (p.kind == LineKind::Section) names.push_back(std::move(p.name));
  }
  return names;
}

// Lists only the keys of the first section with this name.
std::vector<std::u16string> IniFile::ReadSection(std::u16string_view section) const {
  std::vector<std::u16string> keys;
  const Document doc = Load(fileName_, false);
  if (const auto r = FindSection(doc, section)) {
    for (size_t i = r->begin + 1; i < r->end; ++i) {
      ParsedLine p = Parse(doc.lines[i]);
      if (p.kind == LineKind::Key) keys.push_back(std::move(p.name));
    }
  }
  return keys;
}

// Each entry is rebuilt from trimmed parts, so "a = b" comes back as "a=b".
std::vector<std::u16string> IniFile::ReadSectionValues(std::u16string_view section) const {
  std::vector<std::u16string> values;
  const Document doc = Load(fileName_, false);
  if (const auto r = FindSection(doc, section)) {
    for (size_t i = r->begin + 1; i < r->end; ++i) {
      const ParsedLine p = Parse(doc.lines[i]);
      if (p.kind == LineKind::Key) values.push_back(p.name + u"=" + p.value);
    }
  }
  return values;
}

bool IniFile::SectionExists(std::u16string_view section) const {
  return FindSection(Load(fileName_, false), section).has_value();
}

bool IniFile::ValueExists(std::u16string_view section, std::u16string_view key) const {
  return FindValue(Load(fileName_, false), section, key).has_value();
}

void IniFile::EraseSection(std::u16string_view section) {
  Document doc = Load(fileName_, true);
  // Saves only when something was removed, so a missing file is not created. An unreadable file
  // still throws, even when nothing would be removed.
  if (RemoveSection(doc, section)) Save(fileName_, doc);
}

void IniFile::DeleteKey(std::u16string_view section, std::u16string_view key) {
  Document doc = Load(fileName_, true);
  if (RemoveKey(doc, section, key)) Save(fileName_, doc);
}

IniBatch::IniBatch(std::u16string_view fileName) : fileName_(fs::AbsoluteFileName(fileName)) {}

// Only queues the change. The file is not touched until Commit.
void IniBatch::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  changes_.push_back({Change::Kind::Set, std::u16string(section), std::u16string(key), std::u16string(value)});
}

void IniBatch::WriteInteger(std::u16string_view section, std::u16string_view key, int value) {
  WriteString(section, key, DecimalText(value));
}

void IniBatch::WriteBool(std::u16string_view section, std::u16string_view key, bool value) {
  WriteString(section, key, value ? u"1" : u"0");
}

void IniBatch::EraseSection(std::u16string_view section) {
  changes_.push_back({Change::Kind::EraseSection, std::u16string(section), {}, {}});
}

void IniBatch::DeleteKey(std::u16string_view section, std::u16string_view key) {
  changes_.push_back({Change::Kind::DeleteKey, std::u16string(section), std::u16string(key), {}});
}

// Changes run in queued order on one loaded document, so a write after erasing the same section
// recreates it. Everything goes out in a single safe write.
bool IniBatch::Commit() {
  // The queue is emptied before loading, so a failing load or write also discards the queued
  // changes.
  std::vector<Change> changes = std::move(changes_);
  changes_.clear();
  if (changes.empty()) return false;
  Document doc = Load(fileName_, true);
  const std::string before = Bytes(doc);
  for (const Change& c : changes) {
    switch (c.kind) {
      case Change::Kind::Set: SetValue(doc, c.section, c.key, c.value); break;
      case Change::Kind::EraseSection: RemoveSection(doc, c.section); break;
      case Change::Kind::DeleteKey: RemoveKey(doc, c.section, c.key); break;
    }
  }
  const std::string after = Bytes(doc);
  // A file that would stay as it is is not replaced (nor created empty).
  if (after == before) return false;
  WriteBytes(fileName_, after);
  return true;
}

}  // namespace settings
