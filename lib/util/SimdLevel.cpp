// Run-time choice of the kernels' instruction set.
#include "util/SimdLevel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace util {
namespace {

// Entries are ordered lowest level first, as the enum values are. DetectedSimdLevel scans them
// backwards, so the first supported entry is the highest level. InfoOf falls back to the first
// entry, Scalar, for a level that is not listed.
constexpr SimdLevelInfo kLevels[] = {
    {SimdLevel::Scalar, "scalar", ""},
    {SimdLevel::Avx2, "avx2", CS_SIMD_FEATURE_TEXT(AVX2)},
    {SimdLevel::Avx512Vbmi, "avx512", CS_SIMD_FEATURE_TEXT(AVX512)},
};

#if defined(__x86_64__) || defined(__i386__)
// Each feature in a level's list becomes a __builtin_cpu_supports("name") test, and the tests are
// joined by &&. The check therefore covers exactly the features the level's kernels are compiled
// for.
#define CS_SIMD_HAS_(feature) __builtin_cpu_supports(#feature)
#define CS_SIMD_AND_ &&

bool Supported(SimdLevel level) {
  // This fills the feature data that __builtin_cpu_supports reads, so the check also holds when it
  // runs before static constructors.
  __builtin_cpu_init();
  switch (level) {
    case SimdLevel::Avx512Vbmi: return CS_SIMD_AVX512_FEATURES(CS_SIMD_HAS_, CS_SIMD_AND_);
    case SimdLevel::Avx2: return CS_SIMD_AVX2_FEATURES(CS_SIMD_HAS_, CS_SIMD_AND_);
    case SimdLevel::Scalar: break;
  }
  return true;
}
#else
// Off x86, only Scalar passes, so detection always ends at Scalar.
bool Supported(SimdLevel level) { return level == SimdLevel::Scalar; }
#endif

}  // namespace

const SimdLevelInfo& InfoOf(SimdLevel level) {
  for (const SimdLevelInfo& info : kLevels)
    if (info.level == level) return info;
  return kLevels[0];
}

SimdLevel DetectedSimdLevel() {
  for (auto it = std::rbegin(kLevels); it != std::rend(kLevels); ++it)
    if (Supported(it->level)) return it->level;
  return SimdLevel::Scalar;
}

SimdLevel ParseSimdLevel(const char* text, SimdLevel fallback) {
  if (text == nullptr) return fallback;
  for (const SimdLevelInfo& info : kLevels)
    if (std::strcmp(text, info.name) == 0) return info.level;
  return fallback;
}

SimdLevel ActiveSimdLevel() {
  // The static local is initialized once, on the first call, so CODESHIFT_SIMD is read only then.
  static const SimdLevel level = [] {
    const SimdLevel detected = DetectedSimdLevel();
    // The variable can only lower the level. For example, detected Avx2 with CODESHIFT_SIMD=avx512
    // stays Avx2, and an unknown or missing value falls back to the detected level.
    return std::min(detected, ParseSimdLevel(std::getenv("CODESHIFT_SIMD"), detected));
  }();
  return level;
}

SimdLevel UsableSimdLevel(SimdLevel requested) { return std::min(requested, ActiveSimdLevel()); }

const char* SimdLevelName(SimdLevel level) { return InfoOf(level).name; }

}  // namespace util
