// Directory existence and creation on POSIX calls (see Directories.h).
#include "fs/Directories.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "fs/NativePath.h"
#include "fs/PathAt.h"
#include "util/Errors.h"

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
  if (slash != std::string::npos && slash > 0 && !ForceNative(path.substr(0, slash)))
    return false;
  if (MakeDirectory(path) == 0) return true;
  // Another process may have made it in the meantime.
  return errno == EEXIST && NativeDirectoryExists(path);
}

}  // namespace

bool DirectoryExists(std::u16string_view path) {
  return !path.empty() && NativeDirectoryExists(ToNativePath(path));
}

bool ForceDirectories(std::u16string_view path) {
  if (path.empty()) throw util::AppError(u"Unable to create directory");
  return ForceNative(ToNativePath(path));
}

}  // namespace fs
