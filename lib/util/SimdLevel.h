// Which vector instructions the fast text and Base64 kernels may use on this processor.
#pragma once

namespace util {

/// Dispatch levels, lowest first. Every level has a kernel set; Scalar is the reference.
enum class SimdLevel { Scalar = 0, Avx2 = 1, Avx512Vbmi = 2 };

/// The highest level this processor (and its operating system) supports.
SimdLevel DetectedSimdLevel();

/// The level the kernels use: the detected one, lowered by the environment variable
/// CODESHIFT_SIMD ("scalar", "avx2", "avx512") so that tests and benchmarks can run every
/// lower level; a higher level than the processor has is never chosen. Read once.
SimdLevel ActiveSimdLevel();

/// Parses a CODESHIFT_SIMD value; an unknown or empty text leaves `fallback`.
SimdLevel ParseSimdLevel(const char* text, SimdLevel fallback);

/// "scalar", "avx2" or "avx512".
const char* SimdLevelName(SimdLevel level);

}  // namespace util
