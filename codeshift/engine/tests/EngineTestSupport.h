// Shared helpers of the engine tests: hex dumps, error capture and a fixed locale.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "util/Errors.h"
#include "util/Utf.h"

namespace enginetest {

inline std::string Hex(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

/// The message of the util::AppError the action raises, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const util::AppError& e) {
    return e.what();
  }
  return "(no error)";
}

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
