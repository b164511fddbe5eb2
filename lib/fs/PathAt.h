// Paths of any length: a path too long for one system call is reached through handles of the
// directories on its way, so that a deep tree is walked, read and written like a flat one.
#pragma once

#include <fcntl.h>

#include <memory>
#include <string>
#include <string_view>

namespace fs {

/// A directory handle that the PathAts using it share; closed when the last lets go.
class SharedHandle {
 public:
  explicit SharedHandle(int fd) : fd_(fd) {}
  ~SharedHandle();
  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// The handles of the last folders opened below a root, kept for the next file of the same
/// folder: the files of one folder come one after another in a run, so each file then costs
/// one open of its own instead of walking from the root again. A folder is opened as
/// PathAt(root, relative) opens it (no link followed below the root); a handle stays valid
/// for files written or waiting in that folder even when the cache moves on.
class FolderHandles {
 public:
  /// The handle of `dir` (relative to `root`, "" for the root itself); nullptr with `error`
  /// set (ELOOP for a link on the way). Failures are not kept.
  std::shared_ptr<const SharedHandle> Open(std::string_view root, std::string_view dir, int& error);

 private:
  struct Slot {
    std::string root, dir;
    std::shared_ptr<const SharedHandle> handle;
  };
  // The source and the destination folder of the file in progress.
  static constexpr size_t kSlots = 2;
  Slot slots_[kSlots];
};

class PathAt {
 public:
  /// `native`: a file name in bytes. `room`: bytes that callers may add to rest() and still
  /// make one system call (for a temporary name beside the file).
  explicit PathAt(std::string_view native, size_t room = 0);
  /// A file below a folder the user named: `root` is resolved as named (links followed),
  /// the folders of `relative` below it without following any link, so that a link planted
  /// or swapped in below the root never leads elsewhere. dir() is then a handle of the
  /// file's own folder and rest() its bare name ("." for an empty `relative`). A link on the
  /// way gives error() ELOOP. With `folders`, the folder's handle is taken from (and kept in)
  /// them.
  PathAt(std::string_view root, std::string_view relative, FolderHandles* folders = nullptr);
  ~PathAt();
  PathAt(const PathAt&) = delete;
  PathAt& operator=(const PathAt&) = delete;

  /// AT_FDCWD, or a handle of a directory on the way.
  int dir() const { return dir_; }
  /// The path relative to dir().
  const std::string& rest() const { return rest_; }
  /// 0, or the errno of a directory on the way that could not be opened.
  int error() const { return error_; }
  /// True when the path needed no handle.
  bool direct() const { return dir_ == AT_FDCWD; }

 private:
  int dir_ = AT_FDCWD;
  std::shared_ptr<const SharedHandle> shared_;  // when dir_ is a kept folder handle
  std::string rest_;
  int error_ = 0;
};

/// Opens the folder `relative` (no ".." parts; empty: `root` itself) below the directory
/// handle `root` without following any link: openat2 with RESOLVE_NO_SYMLINKS and
/// RESOLVE_BENEATH where the kernel has it, else one component at a time with O_NOFOLLOW.
/// Returns an O_PATH handle, or -1 with errno (ELOOP for a link on the way). Paths longer
/// than one system call takes are opened in parts.
int OpenDirectoryBeneath(int root, std::string_view relative);

/// The part of `native` below `root` ("" when they are one; `native` itself for an empty
/// root, which stands for the current folder). False when `native` does not lie below it.
bool RelativeBelow(std::string_view root, std::string_view native, std::string_view& relative);

/// The directory part of a native path without its last delimiter ("." for a bare name, "/"
/// for a name in the root), and the name behind it.
std::string_view DirectoryOf(std::string_view native);
std::string_view NameOf(std::string_view native);

}  // namespace fs
