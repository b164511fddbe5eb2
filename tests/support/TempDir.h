// A temporary directory for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's path (native bytes, no trailing '/').
  const std::string& path() const { return path_; }
  /// path() + "/" + relative.
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

  /// Writes bytes to a file below the directory, creating missing folders.
  void write(const std::string& relative, const std::string& bytes) const;
  /// Reads a whole file below the directory; throws when it cannot be read.
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace testsupport
