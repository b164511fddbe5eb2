// Paths of any length: a path too long for one system call is reached through handles of the
// directories on its way, so that a deep tree is walked, read and written like a flat one.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

namespace fs {

class PathAt {
 public:
  /// `native`: a file name in bytes. `room`: bytes that callers may add to rest() and still
  /// make one system call (for a temporary name beside the file).
  explicit PathAt(std::string_view native, size_t room = 0);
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
  std::string rest_;
  int error_ = 0;
};

/// The directory part of a native path without its last delimiter ("." for a bare name, "/"
/// for a name in the root), and the name behind it.
std::string_view DirectoryOf(std::string_view native);
std::string_view NameOf(std::string_view native);

}  // namespace fs
