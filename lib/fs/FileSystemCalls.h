// The system calls behind file reading and writing, reached through one replaceable table so
// that tests can make any of them fail (a full disk, a refused rename) without a real fault.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace fs {

struct FileSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fsync)(int fd);
  int (*syncfs)(int fd);
  int (*close)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*access)(const char* path, int mode);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  // Calls relative to a directory handle: paths too long for one call, unnamed temporary
  // files and the owner of a replaced file.
  int (*openat)(int dir, const char* path, int flags, mode_t mode);
  int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
  int (*faccessat)(int dir, const char* path, int mode, int flags);
  int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
  int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
  int (*unlinkat)(int dir, const char* path, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  ssize_t (*readlinkat)(int dir, const char* path, char* buffer, size_t size);
  // openat2(2) with a struct open_how; -1 with ENOSYS where the kernel lacks it.
  long (*openat2)(int dir, const char* path, void* how, size_t size);
  // Whether the process runs privileged (root follows fewer source links).
  uid_t (*geteuid)();
  // Extended attributes (and ACLs) that a replaced file hands on to its successor.
  ssize_t (*flistxattr)(int fd, char* list, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  // FS_IOC_GETFLAGS and FS_IOC_SETFLAGS: the inode's attribute flags (as chattr sets them).
  int (*ioctlFlags)(int fd, unsigned long request, int* flags);
};

/// The table in use; every file function of this layer calls through it.
FileSystemCalls& FileSystem();
/// The real system calls.
const FileSystemCalls& RealFileSystemCalls();

/// Puts the table back as it was when the guard was made (for tests that replace entries).
class FileSystemCallsGuard {
 public:
  FileSystemCallsGuard() : saved_(FileSystem()) {}
  ~FileSystemCallsGuard() { FileSystem() = saved_; }
  FileSystemCallsGuard(const FileSystemCallsGuard&) = delete;
  FileSystemCallsGuard& operator=(const FileSystemCallsGuard&) = delete;

 private:
  FileSystemCalls saved_;
};

}  // namespace fs
