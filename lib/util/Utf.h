// Conversions between UTF-16 text and UTF-8 bytes for messages, logs and tests.
// (File names use the lossless scheme of fs/NativePath.h instead.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace util {

/// Appends the UTF-8 form of a code point below U+110000.
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

/// Reads the UTF-8 sequence at the start of `bytes`, strictly (no overlong forms, no
/// surrogates, nothing above U+10FFFF). Returns its length (1-4) with its code point in `c`;
/// 0 when the bytes end inside a sequence that is valid so far (or are empty); otherwise
/// minus the length of the ill-formed part: the longest start of a valid sequence, or the
/// one first byte.
inline int DecodeUtf8Sequence(std::string_view bytes, char32_t& c) {
  if (bytes.empty()) return 0;
  const auto b = static_cast<uint8_t>(bytes[0]);
  if (b < 0x80) {
    c = b;
    return 1;
  }
  int length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0F;
    if (b == 0xE0) low = 0xA0;   // no overlong forms
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k < length; ++k) {
    if (static_cast<size_t>(k) >= bytes.size()) return 0;
    const auto next = static_cast<uint8_t>(bytes[static_cast<size_t>(k)]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return -k;
    c = (c << 6) | (next & 0x3F);
  }
  return length;
}

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
/// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view bytes);

}  // namespace util
