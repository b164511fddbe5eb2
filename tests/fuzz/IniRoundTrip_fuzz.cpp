// Fuzz target: profile files. Any file reads without harm and its listings agree with its
// lookups; writing a value (string or integer) reads back as written and changes no other
// value; the file stays readable afterwards.
#include "FuzzSupport.h"
#include "fs/NativePath.h"
#include "settings/IniFile.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::u16string(s);
}

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// Names a program would use: one line, no blanks around them, and nothing that makes the
// line a comment, a section header or splits the key from its value.
bool UsableSection(std::u16string_view s) {
  return !s.empty() && Trim(s) == s && !HasLineBreak(s) && s.find(u']') == std::u16string_view::npos;
}
bool UsableKey(std::u16string_view k) {
  return !k.empty() && Trim(k) == k && !HasLineBreak(k) && k.find(u'=') == std::u16string_view::npos && k[0] != u';' &&
         k[0] != u'#' && k[0] != u'[';
}

// What a read gives for a written value: line breaks as blanks, trimmed, whole.
std::u16string AsRead(std::u16string_view value) {
  std::u16string v(value);
  for (char16_t& c : v)
    if (c == u'\r' || c == u'\n') c = u' ';
  return Trim(v);
}

using Values = std::vector<std::pair<std::pair<std::u16string, std::u16string>, std::u16string>>;

// Every (section, key) the listings offer, with the value a lookup gives.
Values AllValues(const settings::IniFile& ini) {
  Values values;
  for (const std::u16string& section : ini.ReadSections()) {
    FUZZ_CHECK(ini.SectionExists(section));
    const std::vector<std::u16string> keys = ini.ReadSection(section);
    const std::vector<std::u16string> lines = ini.ReadSectionValues(section);
    FUZZ_CHECK(keys.size() == lines.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      FUZZ_CHECK(ini.ValueExists(section, keys[i]));
      FUZZ_CHECK(lines[i].compare(0, keys[i].size() + 1, keys[i] + u"=") == 0);
      values.push_back({{section, keys[i]}, ini.ReadString(section, keys[i], u"\uFFFF")});
    }
  }
  return values;
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(file.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  const unsigned mode = input.Byte();
  const std::u16string section = util::FromUtf8(input.Piece('\0'));
  const std::u16string key = util::FromUtf8(input.Piece('\0'));
  const std::u16string value = util::FromUtf8(input.Piece('\0'));
  const std::string_view fileBytes = input.Rest();

  const std::string name = fuzzsupport::ScratchDir() + "/s.ini";
  WriteFile(name, fileBytes);
  settings::IniFile ini(fs::FromNativePath(name));
  const Values before = AllValues(ini);
  if (!UsableSection(section) || !UsableKey(key)) return 0;

  std::u16string expected;
  if (mode & 1) {
    const int number = static_cast<int>(static_cast<std::uint32_t>(value.size() * 2654435761u) ^ (mode << 24));
    ini.WriteInteger(section, key, number);
    FUZZ_CHECK(ini.ReadInteger(section, key, number ^ 1) == number);
    expected = util::FromUtf8(std::to_string(number));
  } else {
    ini.WriteString(section, key, value);
    expected = AsRead(value);
  }
  FUZZ_CHECK(ini.ReadString(section, key, u"\uFFFF") == expected);
  FUZZ_CHECK(ini.SectionExists(section) && ini.ValueExists(section, key));

  // Every other value is as it was; the written one is the only change.
  for (const auto& [where, old] : before) {
    if (util::SameTextNoCase(where.first, section) && util::SameTextNoCase(where.second, key)) continue;
    FUZZ_CHECK(ini.ReadString(where.first, where.second, u"\uFFFF") == old);
  }
  AllValues(ini);
  return 0;
}
