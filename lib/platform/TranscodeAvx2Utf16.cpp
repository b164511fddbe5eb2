// AVX2 block kernels from UTF-16 to UTF-8 and UTF-16.
#include "platform/TranscodeAvx2.h"

namespace platform::kernels {

bool Avx2FromUtf16(Enc, const SbcsTable*, std::string_view, bool, Enc, const SbcsTable*, LineEnds&, char*,
                  BlockResult&) {
  return false;
}

}  // namespace platform::kernels
