// The real system calls behind the replaceable table.
#include "fs/FileSystemCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace fs {
namespace {

// The entries must keep the field order of FileSystemCalls, since the table is filled by position.
// The lambdas give a fixed signature where the library's declaration differs from the field's
// type; for example, open, openat and ioctl take variadic arguments.
const FileSystemCalls kReal = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::read,
    ::write,
    ::fsync,
    ::syncfs,
    ::close,
    ::fchmod,
    [](int fd, struct stat* st) { return ::fstat(fd, st); },
    [](const char* path, struct stat* st) { return ::stat(path, st); },
    [](const char* path, struct stat* st) { return ::lstat(path, st); },
    ::access,
    ::rename,
    ::unlink,
    [](int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); },
    [](int dir, const char* path, struct stat* st, int flags) { return ::fstatat(dir, path, st, flags); },
    ::faccessat,
    ::linkat,
    ::renameat,
    ::unlinkat,
    ::fchown,
    ::readlinkat,
    [](int dir, const char* path, void* how, size_t size) -> long {
#ifdef SYS_openat2
      // Called through syscall because no library wrapper is used, with the struct's size so the
      // kernel knows which open_how layout it gets.
      return ::syscall(SYS_openat2, dir, path, how, size);
#else
      // This fails just as a kernel without openat2 does, so OpenPartBeneath's ENOSYS fallback is
      // taken either way.
      errno = ENOSYS;
      return -1;
#endif
    },
    ::geteuid,
    ::flistxattr,
    ::fgetxattr,
    ::fsetxattr,
    [](int fd, unsigned long request, int* flags) { return ::ioctl(fd, request, flags); },
};

}  // namespace

FileSystemCalls& FileSystem() {
  // This is a copy made on the first call, so tests may overwrite its entries while kReal keeps
  // the real calls for RealFileSystemCalls and for wrapping.
  static FileSystemCalls calls = kReal;
  return calls;
}

const FileSystemCalls& RealFileSystemCalls() { return kReal; }

}  // namespace fs
