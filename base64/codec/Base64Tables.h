// The constant tables shared by the codec's loops.
#pragma once

#include <array>
#include <cstdint>

namespace base64::tables {

inline constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char Pad = '=';
/// Marks a byte that is not a Base64 character in DecodeTable.
inline constexpr std::uint8_t NotBase64 = 255;
inline constexpr int LineBytes = 57;  // input bytes per line of 76 characters

/// Input byte -> its 6-bit value, or NotBase64.
inline constexpr std::array<std::uint8_t, 256> DecodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(NotBase64);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

}  // namespace base64::tables
