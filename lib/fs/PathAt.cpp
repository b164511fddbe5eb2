// Directory handles for long paths (see PathAt.h).
#include "fs/PathAt.h"

#include <climits>
#include <unistd.h>

#include <cerrno>

#include "fs/FileSystemCalls.h"

namespace fs {

PathAt::PathAt(std::string_view native, size_t room) {
  const size_t limit = PATH_MAX - 1 - room;
  const bool walked = native.size() > limit;
  while (native.size() > limit) {
    // The longest head that one call takes, cut at a delimiter; names are at most NAME_MAX,
    // so there always is one.
    size_t cut = native.rfind('/', limit);
    if (cut == std::string_view::npos || cut == 0) {
      error_ = ENAMETOOLONG;
      break;
    }
    const std::string head(native.substr(0, cut));
    const int next = FileSystem().openat(dir_, head.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (next < 0) {
      error_ = errno;
      break;
    }
    if (dir_ != AT_FDCWD) close(dir_);
    dir_ = next;
    native.remove_prefix(cut);
    while (!native.empty() && native.front() == '/') native.remove_prefix(1);
  }
  rest_.assign(native);
  if (walked && rest_.empty()) rest_ = ".";
}

PathAt::~PathAt() {
  if (dir_ != AT_FDCWD) close(dir_);
}

std::string_view DirectoryOf(std::string_view native) {
  const size_t slash = native.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

std::string_view NameOf(std::string_view native) {
  const size_t slash = native.rfind('/');
  return slash == std::string_view::npos ? native : native.substr(slash + 1);
}

}  // namespace fs
