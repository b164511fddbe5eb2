// An advisory lock on a folder, so that two runs never write into one destination at once.
#pragma once

#include <string>
#include <string_view>

namespace fs {

/// Holds an exclusive flock on a folder for its lifetime. Every run into a destination takes
/// it, so a second run is refused instead of interleaving its files with the first one's.
class DirectoryLock {
 public:
  /// Tries once, without waiting. Held() tells whether the lock was had; Error() is the
  /// errno of the failure (EWOULDBLOCK: another holder).
  explicit DirectoryLock(std::u16string_view folder);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace fs
