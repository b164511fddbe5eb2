// Small helpers shared by the test programs: scoped environment variables, hex dumps of
// byte strings, random UTF-8 edge cases and the message of an expected error.
#pragma once

#include "util/Errors.h"
#include "util/Utf.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

/// Sets (or, with nullptr, removes) an environment variable for one scope and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

/// Fewer than `limit` random bytes drawn mostly from UTF-8 lead and continuation bytes at the
/// edges of their ranges, so that they meet every kind of ill-formed sequence.
inline std::string RandomUtf8Edges(std::mt19937& random, unsigned limit) {
  static constexpr unsigned char kPool[] = {'a',  0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                                            0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  std::string bytes(random() % limit, '\0');
  for (char& b : bytes) b = static_cast<char>(kPool[random() % sizeof kPool]);
  return bytes;
}

/// "41 42 " for the bytes "AB": readable in a failed expectation.
inline std::string Hex(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

/// What a util::AppError says beyond its text: which message it is, the path and the errno.
struct Raised {
  Raised(std::u16string_view m, std::string p, int e) : message(m), path(std::move(p)), error(e) {}
  std::u16string message;  // the English text with its placeholders, or u"(no error)"
  std::string path;        // UTF-8
  int error = 0;

  bool operator==(const Raised& o) const { return message == o.message && path == o.path && error == o.error; }
  friend std::ostream& operator<<(std::ostream& out, const Raised& r) {
    return out << '{' << util::ToUtf8(r.message) << " | " << r.path << " | " << r.error << '}';
  }
};

/// The message, path and errno of the util::AppError the action raises.
inline Raised RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const util::AppError& e) {
    return {e.Operation(), util::ToUtf8(e.Path()), e.code().value()};
  }
  return {u"(no error)", "", 0};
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

}  // namespace testsupport
