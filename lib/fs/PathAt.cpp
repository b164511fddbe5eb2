// Directory handles for long paths (see PathAt.h).
#include "fs/PathAt.h"

#include "fs/FileSystemCalls.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>

namespace fs {

PathAt::PathAt(std::string_view native, size_t room) {
  // This leaves one byte for the terminating NUL and `room` for a name added later. For example,
  // with a PATH_MAX of 4096 and a room of 40, heads of up to 4055 bytes go in one call.
  const size_t limit = PATH_MAX - 1 - room;
  const bool walked = native.size() > limit;
  while (native.size() > limit) {
    // The longest head that one call takes, cut at a delimiter; names are at most NAME_MAX,
    // so there always is one.
    size_t cut = native.rfind('/', limit);
    // A cut at 0 would make an empty head, so a path whose single name fills the limit fails here.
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
    // Each handle is closed once the next one is open, so at most one is held.
    if (dir_ != AT_FDCWD) close(dir_);
    dir_ = next;
    // The leading delimiters left after the cut are stripped by the next line, so rest_ stays
    // relative to dir_.
    native.remove_prefix(cut);
    while (!native.empty() && native.front() == '/') native.remove_prefix(1);
  }
  rest_.assign(native);
  // A walked path can be used up entirely, for example when it ends at a cut; "." then names dir_
  // itself.
  if (walked && rest_.empty()) rest_ = ".";
}

namespace {

// The folder `dir` below the folder the user named `root` (as named, links followed), no
// link followed below it; -1 with `error` set.
int OpenBelowRoot(std::string_view root, std::string_view dir, int& error) {
  // An empty root stands for the current folder, as in RelativeBelow.
  const std::string rootPath = root.empty() ? std::string(".") : std::string(root);
  const PathAt top(rootPath);
  if (top.error() != 0) {
    error = top.error();
    return -1;
  }
  // The root itself is opened as named (links followed); only the parts below it are held to no
  // links.
  const int rootFd = FileSystem().openat(top.dir(), top.rest().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (rootFd < 0) {
    error = errno;
    return -1;
  }
  const int fd = OpenDirectoryBeneath(rootFd, dir);
  // errno is read before close, which could change it.
  error = fd < 0 ? errno : 0;
  close(rootFd);
  return fd;
}

}  // namespace

SharedHandle::~SharedHandle() {
  if (fd_ >= 0) close(fd_);
}

std::shared_ptr<const SharedHandle> FolderHandles::Open(std::string_view root, std::string_view dir, int& error) {
  error = 0;
  for (size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].handle && slots_[i].root == root && slots_[i].dir == dir) {
      // A hit is moved to the front so that the slot shifted out on a miss is the least recently
      // used.
      if (i > 0) std::swap(slots_[0], slots_[i]);  // the most recent first
      return slots_[0].handle;
    }
  }
  const int fd = OpenBelowRoot(root, dir, error);
  if (fd < 0) return nullptr;
  // The least recent goes (waiting files that use it keep it open).
  for (size_t i = kSlots - 1; i > 0; --i) slots_[i] = std::move(slots_[i - 1]);
  slots_[0] = {std::string(root), std::string(dir), std::make_shared<const SharedHandle>(fd)};
  return slots_[0].handle;
}

PathAt::PathAt(std::string_view root, std::string_view relative, FolderHandles* folders) {
  const std::string_view dir =
      relative.find('/') == std::string_view::npos ? std::string_view() : DirectoryOf(relative);
  const std::string_view name = relative.empty() ? std::string_view(".") : NameOf(relative);
  rest_.assign(name);
  if (folders != nullptr) {
    shared_ = folders->Open(root, dir, error_);
    // The descriptor belongs to the SharedHandle, so the destructor must not close it while
    // shared_ is set.
    if (shared_) dir_ = shared_->fd();
    return;
  }
  const int fd = OpenBelowRoot(root, dir, error_);
  // On failure dir_ stays AT_FDCWD and error_ holds the errno.
  if (fd >= 0) dir_ = fd;
}

PathAt::~PathAt() {
  if (dir_ != AT_FDCWD && !shared_) close(dir_);
}

namespace {

// One part of a path below `dir`, short enough for one call, without following links.
int OpenPartBeneath(int dir, const std::string& part) {
  const FileSystemCalls& fs = FileSystem();
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = fs.openat2(dir, part.c_str(), &how, sizeof how);
  // Falls back only when openat2 is missing, rejects the struct or is refused; other errors, such
  // as ELOOP or EXDEV from a link or an escape, are returned as they are.
  if (fd >= 0 || (errno != ENOSYS && errno != E2BIG && errno != EPERM)) return static_cast<int>(fd);
  // Older kernels (or a sandbox that refuses the call): one component at a time.
  int current = dir;
  std::string_view rest = part;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    int next = -1;
    if (name == "..") {
      errno = EXDEV;  // as RESOLVE_BENEATH: never above the starting folder
    } else {
      next = fs.openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      struct stat st {};
      // A handle that is no directory means a link was opened as itself.
      if (next >= 0 && (fs.fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
        // O_PATH with O_NOFOLLOW opens a link itself.
        close(next);
        next = -1;
        errno = ELOOP;
      } else if (next < 0 && errno == ENOTDIR && fs.fstatat(current, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
    }
    if (next < 0) {
      const int error = errno;
      if (current != dir) close(current);
      errno = error;
      return -1;
    }
    if (current != dir) close(current);
    current = next;
  }
  // A part made only of "." components still returns a new handle, because callers close what they
  // get and must not close `dir`.
  if (current == dir) return fs.openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  return current;
}

}  // namespace

int OpenDirectoryBeneath(int root, std::string_view relative) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (relative.empty()) return FileSystem().openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  int current = root;
  while (!relative.empty()) {
    // The longest head one call takes, cut at a delimiter.
    size_t cut = relative.size();
    if (cut > PATH_MAX - 1) {
      cut = relative.rfind('/', PATH_MAX - 1);
      if (cut == std::string_view::npos || cut == 0) {
        if (current != root) close(current);
        errno = ENAMETOOLONG;
        return -1;
      }
    }
    const int next = OpenPartBeneath(current, std::string(relative.substr(0, cut)));
    // errno is saved before close for the same reason.
    const int error = errno;
    if (current != root) close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    current = next;
    relative.remove_prefix(cut);
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  }
  return current;
}

// For example, root "/a/" is trimmed to "/a", and "/a/b/c" gives "b/c". "/ab" is not below "/a".
// Root "/" is kept whole by the size guard, so "/etc" gives "etc".
bool RelativeBelow(std::string_view root, std::string_view native, std::string_view& relative) {
  if (root.empty()) {
    relative = native;
    return native.empty() || native.front() != '/';
  }
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (!native.starts_with(root)) return false;
  native.remove_prefix(root.size());
  if (!native.empty() && native.front() != '/' && root.back() != '/') return false;
  while (!native.empty() && native.front() == '/') native.remove_prefix(1);
  relative = native;
  return true;
}

std::string_view DirectoryOf(std::string_view native) {
  const size_t slash = native.rfind('/');
  // For example, "f" gives ".", "/f" gives "/", and "a/b/f" gives "a/b".
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

std::string_view NameOf(std::string_view native) {
  const size_t slash = native.rfind('/');
  return slash == std::string_view::npos ? native : native.substr(slash + 1);
}

}  // namespace fs
