// Tests that run once on every instruction-set level. A level that cannot run here (the
// processor lacks it, or CODESHIFT_SIMD rules it out) is reported as skipped, by name, so
// that a green run on a smaller processor does not pass for one that ran every kernel.
#pragma once

#include "util/SimdLevel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

inline constexpr util::SimdLevel kEverySimdLevel[] = {util::SimdLevel::Scalar, util::SimdLevel::Avx2,
                                                      util::SimdLevel::Avx512Vbmi};

/// Why `level` cannot run in this process; empty when it can.
inline std::string SimdLevelMissing(util::SimdLevel level) {
  if (level <= util::ActiveSimdLevel()) return {};
  const util::SimdLevelInfo& info = util::InfoOf(level);
  if (level > util::DetectedSimdLevel())
    return std::string(info.name) + " not run: the processor lacks some of " + info.features;
  return std::string(info.name) + " not run: CODESHIFT_SIMD=" + std::getenv("CODESHIFT_SIMD");
}

/// The fixture of a suite instantiated with CS_ON_EVERY_SIMD_LEVEL; GetParam() is the level.
class SimdLevelTest : public ::testing::TestWithParam<util::SimdLevel> {
 protected:
  void SetUp() override {
    if (const std::string missing = SimdLevelMissing(GetParam()); !missing.empty()) GTEST_SKIP() << missing;
  }
};

inline std::string SimdLevelParamName(const ::testing::TestParamInfo<util::SimdLevel>& info) {
  return util::SimdLevelName(info.param);
}

}  // namespace testsupport

#define CS_ON_EVERY_SIMD_LEVEL(suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Levels, suite, ::testing::ValuesIn(testsupport::kEverySimdLevel), \
                           testsupport::SimdLevelParamName)
