// Shared helpers of the engine tests: hex dumps, error capture and a fixed locale.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/TestUtils.h"
#include "util/Errors.h"
#include "util/Utf.h"

namespace enginetest {

using testsupport::Hex;

using testsupport::ErrorOf;

inline const std::string kNoMapping =
    "No mapping for the Unicode character exists in the target multi-byte code page";

/// Sets LC_ALL for one test (so the default ANSI code page is known) and restores it.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) saved_ = old, hadValue_ = true;
    setenv("LC_ALL", value, 1);
  }
  ~ScopedLocale() {
    if (hadValue_)
      setenv("LC_ALL", saved_.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

 private:
  std::string saved_;
  bool hadValue_ = false;
};

}  // namespace enginetest
