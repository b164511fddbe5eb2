// Directory existence and creation on POSIX calls (see Directories.h).
#include "fs/Directories.h"

#include "fs/NativePath.h"
#include "fs/PathAt.h"
#include "util/Errors.h"
#include "util/Messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace fs {
namespace {

// Paths too long for one call are reached through handles of their parents.
bool NativeDirectoryExists(const std::string& native) {
  struct stat st {};
  const PathAt at(native);
  if (at.error() != 0) return false;
  return fstatat(at.dir(), at.rest().c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int MakeDirectory(const std::string& native) {
  const PathAt at(native);
  if (at.error() != 0) {
    errno = at.error();
    return -1;
  }
  return mkdirat(at.dir(), at.rest().c_str(), 0777);
}

bool ForceNative(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (NativeDirectoryExists(path)) return true;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceNative(path.substr(0, slash))) return false;
  if (MakeDirectory(path) == 0) return true;
  if (errno != EEXIST) return false;
  // Another process may have made it in the meantime; otherwise a file is in the way.
  if (NativeDirectoryExists(path)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace

bool DirectoryExists(std::u16string_view path) { return !path.empty() && NativeDirectoryExists(ToNativePath(path)); }

bool ForceDirectories(std::u16string_view path) {
  if (path.empty()) throw util::AppError(util::msg::kCannotCreateDirectory);
  return ForceNative(ToNativePath(path));
}

int ForceDirectoriesBeneath(std::u16string_view root, std::u16string_view relative, bool* made) {
  if (made != nullptr) *made = false;
  std::string rel = ToNativePath(relative);
  const PathAt top(ToNativePath(root), "");
  if (top.error() != 0) return top.error();
  // The longest existing head first, then one folder at a time; a folder made meanwhile by
  // someone else is taken if it is a real one.
  int dir = OpenDirectoryBeneath(top.dir(), rel);
  if (dir >= 0) {
    close(dir);
    return 0;
  }
  if (errno != ENOENT) return errno;
  dir = OpenDirectoryBeneath(top.dir(), "");
  if (dir < 0) return errno;
  std::string_view rest = rel;
  int error = 0;
  bool madeLast = false;
  while (!rest.empty() && error == 0) {
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    int next = OpenDirectoryBeneath(dir, name);
    bool madeHere = false;
    if (next < 0 && errno == ENOENT) {
      madeHere = mkdirat(dir, name.c_str(), 0777) == 0;
      if (!madeHere && errno != EEXIST) {
        error = errno;
        break;
      }
      next = OpenDirectoryBeneath(dir, name);
    }
    madeLast = madeHere;
    if (next < 0) error = errno;
    close(dir);
    dir = next;
  }
  if (dir >= 0) close(dir);
  if (made != nullptr) *made = error == 0 && madeLast;
  return error;
}

}  // namespace fs
