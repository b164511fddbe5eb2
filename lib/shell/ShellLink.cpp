// Shell links on Linux: a symbolic link, or a .desktop file of Type=Link.
#include "shell/ShellLink.h"

#include "fs/NativePath.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace util {
namespace {

// Big enough for any real .desktop file; a larger file is not read as a link.
constexpr std::streamsize MaxDesktopFileSize = 1 << 20;

// Grows the buffer until readlink returns fewer bytes than it holds, since readlink adds no
// terminator and a full buffer may hold a cut-off target; empty text means failure. A 5000-byte
// target fills all 4096 bytes, so the buffer doubles to 8192 and the next call returns 5000.
std::string ReadSymlink(const std::string& link) {
  std::string buffer(4096, '\0');
  for (;;) {
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    // A buffer still full at 1 MiB gives up here instead of doubling without end.
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// \s, \n, \t and \r become their characters, any other escaped character stands for itself, and a
// lone backslash at the very end is kept, so "My texts\sand more" gives "My texts and more".
std::string UnescapeDesktopValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char c = value[++i];
    switch (c) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string Trimmed(const std::string& text) {
  // Carriage returns count as blanks, so files with CRLF line ends parse like LF ones; a line of
  // blanks alone gives empty text.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// file:// URLs become local paths and smb:// URLs the system's //server/share form, so that
// the chooser can go there; every other URL stays as written.
std::u16string UrlToTarget(const std::string& url) {
  auto decoded = [](const std::string& part) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray::fromStdString(part));
    return fs::FromNativePath(std::string_view(bytes.constData(), bytes.size()));
  };
  if (url.rfind("file://", 0) == 0) {
    std::string rest = url.substr(7);
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return {};
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return fs::FromNativePath(url);
    return decoded(rest.substr(slash));
  }
  if (url.rfind("smb://", 0) == 0) return u"//" + decoded(url.substr(6));
  return fs::FromNativePath(url);
}

// Keys count only inside a [Desktop Entry] group. A repeated key keeps its last value, and keys
// must match whole, so a localised "Comment[de]" is not read.
bool ReadDesktopLink(const std::string& file, std::u16string& target, std::u16string& description) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  if (static_cast<std::streamsize>(content.str().size()) > MaxDesktopFileSize) return false;

  std::istringstream lines(content.str());
  std::string line, type, url, comment;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // Any other group header ends the entry; a later [Desktop Entry] header starts reading keys
    // again.
    if (line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, eq));
    // Splitting at the first '=' and trimming both sides reads "Type = Link" as Type=Link and lets
    // a value contain '=' itself.
    const std::string value = UnescapeDesktopValue(Trimmed(line.substr(eq + 1)));
    if (key == "Type")
      type = value;
    else if (key == "URL")
      url = value;
    else if (key == "Comment")
      comment = value;
  }
  if (type != "Link" || url.empty()) return false;
  target = UrlToTarget(url);
  description = fs::FromNativePath(comment);
  return !target.empty();
}

}  // namespace

// lstat examines the link file itself rather than what it points to, so a dangling link still
// resolves. Exceptions from path conversion or std::filesystem become false with target and
// description emptied.
bool ResolveShellLink(std::u16string_view linkFile, std::u16string& target, std::u16string& arguments,
                      std::u16string& workDir, std::u16string& description) {
  target.clear();
  arguments.clear();
  workDir.clear();
  description.clear();
  try {
    const std::string native = fs::ToNativePath(linkFile);
    struct stat st {};
    if (native.empty() || lstat(native.c_str(), &st) != 0) return false;

    if (S_ISLNK(st.st_mode)) {
      const std::string link = ReadSymlink(native);
      if (link.empty()) return false;
      // An absolute target is kept as written, neither normalised nor checked for existence, so
      // "//server/share" keeps its doubled delimiter.
      if (link.front() == '/') {
        target = fs::FromNativePath(link);
      } else {
        // A relative target is joined to the link's folder made absolute, or to the current folder
        // when the path has no folder part, and lexically_normal drops "." and ".." without
        // touching the disk: "sub/up" holding "../data/texts" gives "<temp>/data/texts".
        const std::filesystem::path folder = std::filesystem::path(native).parent_path();
        const std::filesystem::path joined =
            (folder.empty() ? std::filesystem::current_path() : std::filesystem::absolute(folder)) / link;
        target = fs::FromNativePath(joined.lexically_normal().string());
      }
      return true;
    }
    // The suffix check is case-sensitive and needs a path longer than ".desktop" itself.
    if (S_ISREG(st.st_mode) && native.size() > 8 && native.compare(native.size() - 8, 8, ".desktop") == 0) {
      return ReadDesktopLink(native, target, description);
    }
    return false;
  } catch (...) {
    target.clear();
    description.clear();
    return false;
  }
}

}  // namespace util
