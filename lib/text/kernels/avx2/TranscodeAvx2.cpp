// AVX2 versions of the block kernels: the kernels of the block's input form; a pair none of
// them takes goes through the scalar reference.
#include "text/kernels/avx2/TranscodeAvx2.h"

namespace text::kernels {

bool Avx2Transcode(Enc from, const SbcsTable* fromTable, std::string_view in, bool last, Enc to,
                   const SbcsTable* toTable, LineEnds& lines, char* out, BlockResult& result) {
#if defined(__x86_64__)
  switch (from) {
    case Enc::Sbcs: return Avx2FromSbcs(from, fromTable, in, last, to, toTable, lines, out, result);
    case Enc::Utf8: return Avx2FromUtf8(from, fromTable, in, last, to, toTable, lines, out, result);
    case Enc::Utf16LE:
    case Enc::Utf16BE: break;
  }
  return Avx2FromUtf16(from, fromTable, in, last, to, toTable, lines, out, result);
#else
  // Other processors have the scalar kernels only.
  (void)from, (void)fromTable, (void)in, (void)last, (void)to, (void)toTable, (void)lines, (void)out, (void)result;
  return false;
#endif
}

}  // namespace text::kernels
