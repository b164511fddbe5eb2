// Special folders on Linux: the XDG base and user directories and the running executable's folder.
#include "shell/ShellFolders.h"

#include "fs/NativePath.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace util {
namespace {

std::u16string WithoutTrailingDelimiter(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// File names are bytes: decode them losslessly, never through the locale.
std::u16string EnvPath(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return fs::FromNativePath(value);
}

// A home folder given with a trailing delimiter ("/home/u/", or "/" itself) must not make
// the folders below it start with two delimiters, the mark of a network path.
std::u16string HomeFolder() { return WithoutTrailingDelimiter(EnvPath("HOME")); }

// `name` (relative, possibly empty) below `folder`, with exactly one delimiter between them.
std::u16string Below(const std::u16string& folder, std::u16string_view name) {
  while (!name.empty() && name.front() == u'/') name.remove_prefix(1);
  if (name.empty()) return folder;
  return (folder.empty() || folder.back() != u'/' ? folder + u'/' : folder) + std::u16string(name);
}

// $XDG_CONFIG_HOME when it is absolute (the basedir rules ignore a relative one), else
// $HOME/.config; empty without either.
std::u16string ConfigHome() {
  const std::u16string config = EnvPath("XDG_CONFIG_HOME");
  if (!config.empty() && config[0] == u'/') return config;
  const std::u16string home = HomeFolder();
  if (home.empty()) return {};
  return Below(home, u".config");
}

// The XDG user directory `key` (e.g. "XDG_DOCUMENTS_DIR") from user-dirs.dirs, with $HOME
// expanded; empty when the file does not name it in a usable form.
std::u16string XdgUserDir(std::string_view key, const std::u16string& home) {
  const std::u16string config = ConfigHome();
  if (config.empty()) return {};
  std::ifstream in(fs::ToNativePath(config + u"/user-dirs.dirs"), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    if (line.compare(b, key.size(), key) != 0 || line.compare(b + key.size(), 1, "=") != 0) continue;
    std::string value = line.substr(b + key.size() + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) return Below(home, fs::FromNativePath(value.substr(5)));
    if (!value.empty() && value[0] == '/') return fs::FromNativePath(value);
    return {};
  }
  return {};
}

std::u16string ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(n));
  const std::u16string exe = fs::FromNativePath(buffer);
  return exe.substr(0, exe.rfind(u'/'));
}

}  // namespace

std::u16string ShellFolderPath(int csidl) {
  switch (csidl) {
    case CSIDL_PERSONAL: {
      // The XDG user-dirs rule: the configured DOCUMENTS folder, else the home folder itself.
      const std::u16string home = HomeFolder();
      if (home.empty()) return {};
      const std::u16string docs = XdgUserDir("XDG_DOCUMENTS_DIR", home);
      return WithoutTrailingDelimiter(docs.empty() ? home : docs);
    }
    case CSIDL_DESKTOP: {
      const std::u16string home = HomeFolder();
      if (home.empty()) return {};
      const std::u16string desktop = XdgUserDir("XDG_DESKTOP_DIR", home);
      return WithoutTrailingDelimiter(desktop.empty() ? Below(home, u"Desktop") : desktop);
    }
    case CSIDL_APPDATA: return WithoutTrailingDelimiter(ConfigHome());
    case CSIDL_PROGRAM_FILES:
      // Installed, the executable lies in the prefix's bin folder; elsewhere its own folder.
      return WithoutTrailingDelimiter(ExecutableFolder());
    default: return {};
  }
}

std::u16string PersonalFolder() { return ShellFolderPath(CSIDL_PERSONAL); }
std::u16string AppDataFolder() { return ShellFolderPath(CSIDL_APPDATA); }

}  // namespace util
