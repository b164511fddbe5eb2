// Which vector instructions the fast text and Base64 kernels may use on this processor.
#pragma once

namespace util {

/// Dispatch levels, lowest first. Every level has a kernel set; Scalar is the reference.
enum class SimdLevel { Scalar = 0, Avx2 = 1, Avx512Vbmi = 2 };

// The processor features each vector level needs, in GCC's names: LIST(F, SEP) gives
// F(feature) for each, SEP between two. Both the run-time detection and the target
// attribute of the level's kernels are made from these lists, so that a kernel never uses
// an instruction the detection did not check. (SEP must not be a comma: it is passed on.)
#define CS_SIMD_AVX2_FEATURES(F, SEP) \
  F(avx2) SEP F(bmi)                  \
  SEP F(bmi2)                         \
  SEP F(popcnt)
#define CS_SIMD_AVX512_FEATURES(F, SEP)        \
  CS_SIMD_AVX2_FEATURES(F, SEP) SEP F(avx512f) \
  SEP F(avx512bw)                              \
  SEP F(avx512vl)                              \
  SEP F(avx512vbmi)                            \
  SEP F(avx512vbmi2)

#define CS_SIMD_NAME_(feature) #feature
#define CS_SIMD_LIST_COMMA_ ","
/// "avx2,bmi,bmi2,popcnt" for CS_SIMD_FEATURE_TEXT(AVX2).
#define CS_SIMD_FEATURE_TEXT(level) CS_SIMD_##level##_FEATURES(CS_SIMD_NAME_, CS_SIMD_LIST_COMMA_)
/// The attribute of a function built for a level: CS_SIMD_TARGET(AVX2), CS_SIMD_TARGET(AVX512).
#define CS_SIMD_TARGET(level) __attribute__((target(CS_SIMD_FEATURE_TEXT(level))))

/// One level: its name ("avx2", as CODESHIFT_SIMD takes it) and the features it needs.
struct SimdLevelInfo {
  SimdLevel level;
  const char* name;
  const char* features;  ///< comma-separated, empty for Scalar
};

/// The level's entry.
const SimdLevelInfo& InfoOf(SimdLevel level);

/// The highest level this processor (and its operating system) supports.
SimdLevel DetectedSimdLevel();

/// The level the kernels use: the detected one, lowered by the environment variable
/// CODESHIFT_SIMD ("scalar", "avx2", "avx512") so that tests and benchmarks can run every
/// lower level, and take the processor for one that lacks the higher ones; a higher level
/// than the processor has is never chosen. Read once.
SimdLevel ActiveSimdLevel();

/// The level a request runs at: `requested`, capped at ActiveSimdLevel(), so that an
/// explicit level the processor lacks runs the highest one it has instead of faulting.
SimdLevel UsableSimdLevel(SimdLevel requested);

/// Parses a CODESHIFT_SIMD value; an unknown or empty text leaves `fallback`.
SimdLevel ParseSimdLevel(const char* text, SimdLevel fallback);

/// "scalar", "avx2" or "avx512".
const char* SimdLevelName(SimdLevel level);

}  // namespace util
