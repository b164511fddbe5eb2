// Run-time choice of the kernels' instruction set.
#include "util/SimdLevel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace util {

SimdLevel DetectedSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2"))
    return SimdLevel::Avx512Vbmi;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return SimdLevel::Avx2;
#endif
  return SimdLevel::Scalar;
}

SimdLevel ParseSimdLevel(const char* text, SimdLevel fallback) {
  if (text == nullptr) return fallback;
  if (std::strcmp(text, "scalar") == 0) return SimdLevel::Scalar;
  if (std::strcmp(text, "avx2") == 0) return SimdLevel::Avx2;
  if (std::strcmp(text, "avx512") == 0) return SimdLevel::Avx512Vbmi;
  return fallback;
}

SimdLevel ActiveSimdLevel() {
  static const SimdLevel level = [] {
    const SimdLevel detected = DetectedSimdLevel();
    return std::min(detected, ParseSimdLevel(std::getenv("CODESHIFT_SIMD"), detected));
  }();
  return level;
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Avx512Vbmi: return "avx512";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Scalar: break;
  }
  return "scalar";
}

}  // namespace util
