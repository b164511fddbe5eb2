// UTF-8 <-> UTF-16 of our own, replacing what cannot be converted: ICU is not loaded for it.
#include "util/Utf.h"

#include <cstdint>

namespace util {

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto put = [&out](char32_t c) { AppendUtf8(out, c); };
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      put(0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

// Each maximal part of an ill-formed sequence (the longest start of a valid sequence, or one
// byte) becomes one U+FFFD, as Unicode recommends.
std::u16string FromUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    char32_t c = 0;
    const int length = DecodeUtf8Sequence(bytes.substr(i), c);
    if (length <= 0) {  // one U+FFFD for the ill-formed part, or for the cut-off rest
      out += u'\uFFFD';
      i = length == 0 ? n : i + static_cast<size_t>(-length);
    } else if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      i += static_cast<size_t>(length);
    } else {
      out += static_cast<char16_t>(c);
      i += static_cast<size_t>(length);
    }
  }
  return out;
}

}  // namespace util
