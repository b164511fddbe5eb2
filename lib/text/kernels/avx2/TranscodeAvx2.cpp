// AVX2 versions of the block kernels: the kernels of the block's input form; a pair none of
// them takes goes through the scalar reference.
#include "text/kernels/avx2/TranscodeAvx2.h"

namespace text::kernels {
namespace {

bool Avx2Transcode([[maybe_unused]] const Block& b, [[maybe_unused]] BlockResult& result) {
#if defined(__x86_64__)
  switch (b.from) {
    case Enc::Sbcs: return Avx2FromSbcs(b, result);
    case Enc::Utf8: return Avx2FromUtf8(b, result);
    case Enc::Utf16LE:
    case Enc::Utf16BE: break;
  }
  return Avx2FromUtf16(b, result);
#else
  return false;  // other processors have the scalar kernels only
#endif
}

}  // namespace

const KernelSet kAvx2Kernels{util::SimdLevel::Avx2, Avx2Transcode};

}  // namespace text::kernels
