// The freedesktop Trash (see Trash.h).
#include "fs/Trash.h"

#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "fs/PathAt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fs {
namespace {

// The folder exists (made with mode 0700 when missing) and is a real folder, not a link.
int EnsureFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st {};
  if (FileSystem().lstat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Every folder of the path, from the root down.
int EnsureFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  return EnsureFolder(path);
}

std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/share";
}

// The top folder of the file system that holds `path` (an absolute folder) on device `dev`.
std::string TopDirectory(std::string path, dev_t dev) {
  while (path != "/") {
    const std::string parent(DirectoryOf(path));
    struct stat st {};
    if (FileSystem().stat(parent.c_str(), &st) != 0 || st.st_dev != dev) break;
    path = parent;
  }
  return path;
}

// The Trash folder for a file on device `dev` at `absolutePath`, and the folder relative to
// which its .trashinfo names the file (empty: the absolute path). 0 or the errno.
int FindTrash(const std::string& absolutePath, dev_t dev, std::string& trash, std::string& base) {
  const std::string dataHome = DataHome();
  if (!dataHome.empty() && EnsureFolders(dataHome) == 0) {
    struct stat st {};
    if (FileSystem().stat(dataHome.c_str(), &st) == 0 && st.st_dev == dev) {
      trash = dataHome + "/Trash";
      base.clear();
      return EnsureFolder(trash);
    }
  }
  const std::string top = TopDirectory(std::string(DirectoryOf(absolutePath)), dev);
  const std::string uid = std::to_string(::geteuid());
  const std::string prefix = top == "/" ? "" : top;
  base = top;
  // An administrator's shared .Trash (sticky, no link) holds a folder per user.
  struct stat shared {};
  if (FileSystem().lstat((prefix + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0) {
    trash = prefix + "/.Trash/" + uid;
    if (EnsureFolder(trash) == 0) {
      struct stat own {};
      if (FileSystem().lstat(trash.c_str(), &own) == 0 && own.st_uid == ::geteuid()) return 0;
    }
  }
  trash = prefix + "/.Trash-" + uid;
  if (const int error = EnsureFolder(trash)) return error;
  struct stat own {};
  if (FileSystem().lstat(trash.c_str(), &own) != 0) return errno;
  return own.st_uid == ::geteuid() ? 0 : EACCES;
}

// The path as a URL path: bytes other than unreserved characters and '/' as %XX.
std::string Escaped(std::string_view path) {
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The n-th name for an entry: the file's own name, then "stem.2.ext", "stem.3.ext", ...
std::string Candidate(std::string_view name, int n) {
  if (n == 1) return std::string(name);
  const size_t dot = name.rfind('.');
  const bool ext = dot != std::string_view::npos && dot > 0;
  return std::string(name.substr(0, ext ? dot : name.size())) + "." + std::to_string(n) +
         std::string(ext ? name.substr(dot) : std::string_view());
}

int WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = FileSystem().write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

template <class Place>
int TrashEntry::Enter(const std::string& absolutePath, Place place) {
  struct stat st {};
  if (FileSystem().lstat(absolutePath.c_str(), &st) != 0) return errno;
  std::string trash, base;
  if (const int error = FindTrash(absolutePath, st.st_dev, trash, base)) return error;
  if (const int error = EnsureFolder(trash + "/files")) return error;
  if (const int error = EnsureFolder(trash + "/info")) return error;
  const std::string_view relative = base.empty() || base == "/"
                                        ? std::string_view(absolutePath)
                                        : std::string_view(absolutePath).substr(base.size() + 1);
  const std::string info = "[Trash Info]\nPath=" + Escaped(relative) + "\nDeletionDate=" + DeletionDate() + "\n";
  const std::string name(NameOf(absolutePath));
  for (int n = 1; n < 10000; ++n) {
    const std::string entry = Candidate(name, n);
    const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
    const int fd = FileSystem().open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int error = WriteAll(fd, info);
    if (FileSystem().close(fd) != 0 && error == 0) error = errno;
    const std::string filesPath = trash + "/files/" + entry;
    if (error == 0) error = place(filesPath);
    if (error != 0) {
      FileSystem().unlink(infoPath.c_str());
      if (error == EEXIST) continue;  // a leftover in files/ without its info
      return error;
    }
    filesPath_ = filesPath;
    infoPath_ = infoPath;
    return 0;
  }
  return EEXIST;
}

int TrashEntry::LinkIn(int dir, const std::string& name, const std::string& absolutePath,
                       const FileIdentity& expected) {
  return Enter(absolutePath, [&](const std::string& filesPath) {
    if (FileSystem().linkat(dir, name.c_str(), AT_FDCWD, filesPath.c_str(), 0) != 0) return errno;
    struct stat st {};
    if (FileSystem().lstat(filesPath.c_str(), &st) != 0 || !(IdentityOf(st) == expected)) {
      FileSystem().unlink(filesPath.c_str());
      return ESTALE;  // another file took the name meanwhile
    }
    return 0;
  });
}

int TrashEntry::MoveIn(const std::string& absolutePath) {
  return Enter(absolutePath, [&](const std::string& filesPath) {
    // Never over an entry of that name.
    struct stat st {};
    if (FileSystem().lstat(filesPath.c_str(), &st) == 0) return EEXIST;
    return FileSystem().rename(absolutePath.c_str(), filesPath.c_str()) == 0 ? 0 : errno;
  });
}

void TrashEntry::Withdraw() {
  if (!filesPath_.empty()) FileSystem().unlink(filesPath_.c_str());
  if (!infoPath_.empty()) FileSystem().unlink(infoPath_.c_str());
  filesPath_.clear();
  infoPath_.clear();
}

int MoveToTrash(std::u16string_view path) {
  std::string absolute = ToNativePath(AbsoluteFileName(path));
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  if (absolute == "/") return EPERM;
  TrashEntry entry;
  return entry.MoveIn(absolute);
}

}  // namespace fs
