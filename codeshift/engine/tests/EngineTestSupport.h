// Shared helpers of the engine tests: hex dumps, error capture and a fixed locale.
#pragma once

#include "codeshift/engine/StreamTranscoder.h"
#include "tests/support/TestUtils.h"
#include "text/CodePages.h"
#include "util/Errors.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace enginetest {

using testsupport::Hex;

using testsupport::ErrorOf;
using testsupport::Raised;
using testsupport::RaisedBy;

inline const std::string kNoMapping = util::ToUtf8(util::msg::kNoMapping);

/// The whole text decoded, normalised and encoded at once: what the recoder wrote before it
/// streamed. Throws like it.
inline std::string WholeText(unsigned source, unsigned target, const std::string& bytes) {
  const std::u16string text = text::BytesToText(source, bytes);
  if (text.empty() && !bytes.empty()) throw util::AppError(util::msg::kNoMapping);
  codeshift::LineEndNormalizer lines;
  std::u16string normal;
  lines.Add(text, normal);
  lines.Finish(normal);
  return text::TextToBytes(target, normal);
}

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
