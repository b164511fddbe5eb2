// The AVX2 block kernels, one file per input form, built on x86-64 only; TranscodeAvx2.cpp
// chooses among them (and takes nothing on other processors).
#pragma once

#include <string_view>

#include "text/kernels/TranscodeScalar.h"

#define CS_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace text::kernels {

// Each returns false (writing nothing) when it does not handle the pair; the signature is
// Avx2Transcode's.
bool Avx2FromSbcs(Enc from, const SbcsTable* fromTable, std::string_view in, bool last, Enc to,
                  const SbcsTable* toTable, LineEnds& lines, char* out, BlockResult& result);
bool Avx2FromUtf16(Enc from, const SbcsTable* fromTable, std::string_view in, bool last, Enc to,
                   const SbcsTable* toTable, LineEnds& lines, char* out, BlockResult& result);
bool Avx2FromUtf8(Enc from, const SbcsTable* fromTable, std::string_view in, bool last, Enc to,
                  const SbcsTable* toTable, LineEnds& lines, char* out, BlockResult& result);

}  // namespace text::kernels
