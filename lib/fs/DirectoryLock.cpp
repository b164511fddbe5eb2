// flock on the folder itself: released by the kernel however the process ends, so a run
// killed part-way never blocks the next one.
#include "fs/DirectoryLock.h"

#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace fs {

DirectoryLock::DirectoryLock(std::u16string_view folder) {
  const int fd = FileSystem().open(ToNativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    FileSystem().close(fd);
    return;
  }
  fd_ = fd;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) FileSystem().close(fd_);
}

}  // namespace fs
