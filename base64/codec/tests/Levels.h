// The dispatch levels this processor has: every codec test runs once on each of them.
#pragma once

#include "util/SimdLevel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace util {
inline void PrintTo(SimdLevel level, std::ostream* os) { *os << SimdLevelName(level); }
}  // namespace util

namespace base64::testing {

inline std::vector<util::SimdLevel> AvailableLevels() {
  std::vector<util::SimdLevel> levels;
  for (int level = 0; level <= static_cast<int>(util::DetectedSimdLevel()); ++level)
    levels.push_back(static_cast<util::SimdLevel>(level));
  return levels;
}

inline std::string LevelName(const ::testing::TestParamInfo<util::SimdLevel>& info) {
  return util::SimdLevelName(info.param);
}

}  // namespace base64::testing

#define CS_ON_EVERY_LEVEL(suite) \
  INSTANTIATE_TEST_SUITE_P(Levels, suite, ::testing::ValuesIn(base64::testing::AvailableLevels()), \
                           base64::testing::LevelName)
