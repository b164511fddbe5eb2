// Special folders on Linux: XDG user dirs and the running executable's folder.
#include "util/shell/ShellFolders.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace util {
namespace {

std::u16string WithoutTrailingDelimiter(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path.toStdU16String();
}

QString HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives an empty string. The CSIDL_PERSONAL and CSIDL_DESKTOP cases read
  // that as "no folder".
  if (home == nullptr || *home == '\0') return {};
  return QString::fromLocal8Bit(home);
}

QString ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink appends no terminating null, so the length n is used. A failure, or a result that
  // fills the whole buffer and may be cut off, gives an empty folder.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(n));
  const QString exe = QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(buffer.size()));
  // This drops the last slash and the executable's name, so "/opt/app/bin/tool" gives
  // "/opt/app/bin".
  return exe.left(exe.lastIndexOf(u'/'));
}

}  // namespace

std::u16string ShellFolderPath(int csidl) {
  switch (csidl) {
    case CSIDL_PERSONAL: {
      // Without a home folder there is no documents folder, whatever Qt might return.
      if (HomeFolder().isEmpty()) return {};
      // QStandardPaths reads the XDG user-dirs file and falls back to $HOME itself.
      const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      // If Qt returns nothing, the home folder itself stands in.
      return WithoutTrailingDelimiter(docs.isEmpty() ? HomeFolder() : docs);
    }
    case CSIDL_DESKTOP: {
      if (HomeFolder().isEmpty()) return {};
      return WithoutTrailingDelimiter(
          QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    }
    case CSIDL_APPDATA: {
      const char* config = std::getenv("XDG_CONFIG_HOME");
      // XDG_CONFIG_HOME counts only when it is an absolute path. A relative or empty value falls
      // through to "$HOME/.config".
      if (config != nullptr && config[0] == '/') return WithoutTrailingDelimiter(QString::fromLocal8Bit(config));
      const QString home = HomeFolder();
      if (home.isEmpty()) return {};
      return WithoutTrailingDelimiter(home + QStringLiteral("/.config"));
    }
    case CSIDL_PROGRAM_FILES:
      // The program folder is the running executable's own folder, empty when /proc/self/exe
      // cannot be read.
      return WithoutTrailingDelimiter(ExecutableFolder());
    default:
      // Any other folder id gives an empty path.
      return {};
  }
}

std::u16string PersonalFolder() { return ShellFolderPath(CSIDL_PERSONAL); }
std::u16string AppDataFolder() { return ShellFolderPath(CSIDL_APPDATA); }

}  // namespace util
