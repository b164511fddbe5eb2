// The running executable's name from /proc, decoded like every other file name.
#include "fs/RunningExecutable.h"

#include "fs/NativePath.h"

#include <unistd.h>

namespace fs {

std::u16string RunningExecutable() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(n));
  return FromNativePath(buffer);
}

}  // namespace fs
