// AVX2 block kernels from a single-byte page to UTF-8 and UTF-16.
#include "platform/TranscodeAvx2.h"

namespace platform::kernels {

bool Avx2FromSbcs(Enc, const SbcsTable*, std::string_view, bool, Enc, const SbcsTable*, LineEnds&, char*,
                  BlockResult&) {
  return false;
}

}  // namespace platform::kernels
