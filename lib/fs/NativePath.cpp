// Surrogate-escape conversion of file names (see NativePath.h).
#include "fs/NativePath.h"

#include "util/Utf.h"

#include <cstdint>

namespace fs {

std::u16string FromNativePath(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const int n = util::DecodeUtf8Sequence(bytes.substr(i), cp);
    // A byte that starts no valid sequence is escaped on its own and the scan moves on by one
    // byte. For example, byte 0xFF becomes U+DCFF, which ToNativePath turns back into 0xFF.
    if (n <= 0) {
      out += static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(bytes[i]));
      ++i;
      continue;
    }
    // The code point is split into a surrogate pair. For example, U+1F600 gives 0xF600, then
    // 0xD800 + 0x3D = U+D83D and 0xDC00 + 0x200 = U+DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string ToNativePath(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A high surrogate followed by a low one is rejoined into one code point before encoding, and
    // both units are consumed.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      util::AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);  // an escaped byte
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      util::AppendUtf8(out, 0xFFFD);
    } else {
      util::AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace fs
