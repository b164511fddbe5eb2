// The error raised by the platform layer and the engine: its message is user-visible text,
// shown as it stands (the GUI's error box, the command line's standard error).
#pragma once

#include <stdexcept>
#include <string>

namespace util {

class AppError : public std::runtime_error {
 public:
  explicit AppError(std::u16string message);
  /// The message as UTF-16, exactly as it is to be shown.
  const std::u16string& message() const noexcept { return message_; }

 private:
  std::u16string message_;
};

}  // namespace util
