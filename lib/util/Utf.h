// Conversions between UTF-16 text and UTF-8 bytes for messages, logs and tests.
// (File names use the lossless scheme of fs/NativePath.h instead.)
#pragma once

#include <string>
#include <string_view>

namespace util {

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
/// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view bytes);

}  // namespace util
