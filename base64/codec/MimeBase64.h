// MIME Base64 (RFC 2045): encoding into 76-character lines separated by CR LF, and lenient,
// optionally incremental decoding that skips every byte outside the alphabet.
#pragma once

#include "util/SimdLevel.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace base64 {

/// What an incremental decoding carries from one chunk to the next. A new decoding starts
/// with the defaults.
struct Base64DecodeState {
  /// The 6-bit values read so far of the current group, the first one most significant.
  std::int32_t PendingBits = 0;
  /// Characters still needed to complete the current group: 4 when none is pending.
  std::int32_t CharsMissing = 4;
};

/// Bytes of Base64 text for `count` input bytes, line breaks included (a count of 0 or less
/// gives the count itself).
std::int64_t Base64EncodedLength(std::int64_t count);
/// Upper bound of the bytes decoded from `count` bytes of Base64 text.
std::int64_t Base64DecodedMaxLength(std::int64_t count);

/// Writes exactly Base64EncodedLength(count) bytes to `output`: full lines of 76 characters
/// separated by CR LF, padding with "=", no line break after the last line.
void Base64EncodeBuffer(const char* input, std::int64_t count, char* output);
/// The same with the loops of one dispatch level (lowered to what the processor has), so that
/// a single process can check every level; the other overloads use util::ActiveSimdLevel().
void Base64EncodeBuffer(const char* input, std::int64_t count, char* output, util::SimdLevel level);

/// Decodes a piece of Base64 text, continuing the group held in `state`, and returns the
/// number of bytes written (at most Base64DecodedMaxLength(count)). Bytes outside the
/// alphabet, "=" included, are skipped. A state whose CharsMissing is not 1 to 4 is taken as
/// the start of a new group.
std::int64_t Base64DecodeChunk(const char* input, std::int64_t count, char* output, Base64DecodeState& state);
std::int64_t Base64DecodeChunk(const char* input, std::int64_t count, char* output, Base64DecodeState& state,
                               util::SimdLevel level);
/// Writes the bytes of an incomplete last group (0, 1 or 2) and returns their number. Reads
/// the state without changing it.
int Base64DecodeFinish(char* output, std::int32_t pendingBits, std::int32_t charsMissing);
inline int Base64DecodeFinish(char* output, const Base64DecodeState& state) {
  return Base64DecodeFinish(output, state.PendingBits, state.CharsMissing);
}

/// The MIME Base64 text of `bytes`.
std::string Base64EncodeBytes(std::string_view bytes);
std::string Base64EncodeBytes(std::string_view bytes, util::SimdLevel level);
/// The bytes of Base64 text `text`, decoded leniently in one chunk.
std::string Base64DecodeBytes(std::string_view text);
std::string Base64DecodeBytes(std::string_view text, util::SimdLevel level);

}  // namespace base64
