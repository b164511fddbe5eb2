// The dispatch levels: every codec test runs once on each of them (a level this processor
// lacks is reported as skipped).
#pragma once

#include "tests/support/SimdLevels.h"
#include "util/SimdLevel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace util {
inline void PrintTo(SimdLevel level, std::ostream* os) { *os << SimdLevelName(level); }
}  // namespace util

namespace base64::testing {

/// The levels that can run here, for a check inside a test that is not one per level.
inline std::vector<util::SimdLevel> AvailableLevels() {
  std::vector<util::SimdLevel> levels;
  for (int level = 0; level <= static_cast<int>(util::ActiveSimdLevel()); ++level)
    levels.push_back(static_cast<util::SimdLevel>(level));
  return levels;
}

}  // namespace base64::testing

#define CS_ON_EVERY_LEVEL(suite) CS_ON_EVERY_SIMD_LEVEL(suite)
