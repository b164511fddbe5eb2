// Profile (INI) files: sections of key=value lines, read and written one value at a time, or
// written many values at once (IniBatch). Section and key names compare without regard to
// case. Every write keeps every other line as it was and replaces the file atomically
// (FileIO's safe writer, whose system calls tests can make fail).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace settings {

/// One settings file, named at construction. Nothing is cached: each call reads the file
/// anew, so several objects on one file never overwrite each other's values.
class IniFile {
 public:
  /// A relative name is taken from the current directory; the file need not exist yet.
  explicit IniFile(std::u16string_view fileName);

  /// The absolute file name (also the one named in write errors).
  const std::u16string& FileName() const { return fileName_; }

  /// The value, trimmed of blanks and whole, however long; the default when the section,
  /// the key or the file is missing.
  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue) const;
  /// Decimal, or hexadecimal after "0x"; the default when the value does not parse.
  int ReadInteger(std::u16string_view section, std::u16string_view key, int defaultValue) const;
  /// An integer that is true when not 0.
  bool ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) const;

  /// Sets the value (creating section and key as needed) and writes the file at once.
  /// Throws util::AppError "Unable to write to <file>" when the file cannot be written;
  /// the file is then left as it was.
  void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void WriteInteger(std::u16string_view section, std::u16string_view key, int value);
  /// Written as "1" or "0".
  void WriteBool(std::u16string_view section, std::u16string_view key, bool value);

  /// Section names in file order.
  std::vector<std::u16string> ReadSections() const;
  /// Key names of a section in file order.
  std::vector<std::u16string> ReadSection(std::u16string_view section) const;
  /// "key=value" of every key of a section, values trimmed.
  std::vector<std::u16string> ReadSectionValues(std::u16string_view section) const;
  bool SectionExists(std::u16string_view section) const;
  bool ValueExists(std::u16string_view section, std::u16string_view key) const;

  /// Removes the section with all its lines (nothing happens when it is missing).
  void EraseSection(std::u16string_view section);
  /// Removes one key line (nothing happens when it is missing).
  void DeleteKey(std::u16string_view section, std::u16string_view key);

 private:
  std::u16string fileName_;
};

/// Changes to one settings file collected and written together: Commit reads the file,
/// applies them in order and replaces it once, so saving many values costs one write and
/// one flush instead of one per value. Values written by others since this object was made
/// are kept, except where a change of this batch replaces them.
class IniBatch {
 public:
  /// A relative name is taken from the current directory; the file need not exist yet.
  explicit IniBatch(std::u16string_view fileName);

  const std::u16string& FileName() const { return fileName_; }

  /// As IniFile's, but noted for Commit.
  void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  void WriteInteger(std::u16string_view section, std::u16string_view key, int value);
  void WriteBool(std::u16string_view section, std::u16string_view key, bool value);
  void EraseSection(std::u16string_view section);
  void DeleteKey(std::u16string_view section, std::u16string_view key);

  /// Writes the noted changes and forgets them. A file they leave as it was is not written
  /// (true only when the file was replaced). Throws util::AppError "Unable to write to
  /// <file>" when the file cannot be read or written; the file is then left as it was.
  bool Commit();

 private:
  struct Change {
    enum class Kind { Set, EraseSection, DeleteKey } kind;
    std::u16string section, key, value;
  };
  std::u16string fileName_;
  std::vector<Change> changes_;
};

/// The integer rule of profile files: optional sign and decimal digits, or "0x" and up to
/// eight hexadecimal digits; false when the text does not parse or is out of range.
bool ParseProfileInteger(std::u16string_view text, int& value);

}  // namespace settings
