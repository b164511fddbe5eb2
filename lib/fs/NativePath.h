// Lossless conversion between UTF-16 path text and the bytes of a Linux file name.
// Valid UTF-8 decodes as usual; every byte that is not part of valid UTF-8 becomes
// U+DC80 + (byte - 0x80) and turns back into that byte, so any file name round-trips.
#pragma once

#include <string>
#include <string_view>

namespace fs {

/// File name bytes to UTF-16 text (surrogate escape for bytes that are not UTF-8).
std::u16string FromNativePath(std::string_view bytes);
/// UTF-16 text to file name bytes; U+DC80..U+DCFF give back their escaped bytes.
/// Any other unpaired surrogate is written as U+FFFD.
std::string ToNativePath(std::u16string_view text);

}  // namespace fs
