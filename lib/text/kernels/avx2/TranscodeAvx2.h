// The AVX2 block kernels, one file per input form, built on x86-64 only; TranscodeAvx2.cpp
// chooses among them (and takes nothing on other processors).
#pragma once

#include "text/kernels/TranscodeScalar.h"

#define CS_AVX2 CS_SIMD_TARGET(AVX2)

namespace text::kernels {

// Each returns false (writing nothing) when it does not handle the pair.
bool Avx2FromSbcs(const Block& b, BlockResult& result);
bool Avx2FromUtf16(const Block& b, BlockResult& result);
bool Avx2FromUtf8(const Block& b, BlockResult& result);

}  // namespace text::kernels
