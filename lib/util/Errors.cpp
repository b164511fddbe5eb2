// The platform layer's error type.
#include "util/Errors.h"

#include "util/Utf.h"

namespace util {

AppError::AppError(std::u16string message) : std::runtime_error(ToUtf8(message)), message_(std::move(message)) {}

}  // namespace util
