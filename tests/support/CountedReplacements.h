// Counts the file replacements (rename, renameat) and flushes (fsync) made through the system
// call seam while it lives; the real calls still run. The seam takes plain function pointers,
// hence the static counters: one instance at a time.
#pragma once

#include "fs/FileSystemCalls.h"

namespace testsupport {

class CountedReplacements {
 public:
  CountedReplacements() {
    reset();
    fs::FileSystem().rename = [](const char* from, const char* to) {
      ++renames_;
      return fs::RealFileSystemCalls().rename(from, to);
    };
    fs::FileSystem().renameat = [](int fromDir, const char* from, int toDir, const char* to) {
      ++renames_;
      return fs::RealFileSystemCalls().renameat(fromDir, from, toDir, to);
    };
    fs::FileSystem().fsync = [](int fd) {
      ++flushes_;
      return fs::RealFileSystemCalls().fsync(fd);
    };
  }

  void reset() { renames_ = flushes_ = 0; }
  int renames() const { return renames_; }
  int flushes() const { return flushes_; }

 private:
  fs::FileSystemCallsGuard restore_;
  static inline int renames_ = 0;
  static inline int flushes_ = 0;
};

}  // namespace testsupport
