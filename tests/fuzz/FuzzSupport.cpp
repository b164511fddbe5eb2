// The fuzz targets' scratch folder (see FuzzSupport.h).
#include "tests/fuzz/FuzzSupport.h"

#include <filesystem>

#include <stdlib.h>
#include <unistd.h>

namespace fuzzsupport {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    pattern += "/cs-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return pattern;
  }();
  return dir;
}

}  // namespace fuzzsupport
