// The fuzz targets' scratch folder (see FuzzSupport.h).
#include "FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fuzzsupport {
namespace {

// Made on first use, removed with everything in it when the process ends.
struct Scratch {
  Scratch() {
    // libFuzzer may end the process without running destructors; scripts/fuzz.sh names a
    // folder of its own (CS_FUZZ_SCRATCH) and clears it.
    const char* base = std::getenv("CS_FUZZ_SCRATCH");
    path = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path += "/cs-fuzz-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

const std::string& ScratchDir() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace fuzzsupport
