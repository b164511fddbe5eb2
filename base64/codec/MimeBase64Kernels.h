// The vector loops behind the codec's dispatch. Each takes the regular bulk of its input and
// leaves the rest (the last lines, a short tail) to the scalar loops, which finish the job.
#pragma once

#include <cstdint>

namespace base64::kernels {

/// Encodes the whole 57-byte lines of `input` that more input follows, each as 76
/// characters and CR LF, and returns the input bytes taken (a multiple of 57).
std::int64_t EncodeLinesAvx512(const unsigned char* input, std::int64_t count, char* output);
std::int64_t EncodeLinesAvx2(const unsigned char* input, std::int64_t count, char* output);

/// How far a decoding kernel got, and the group it left pending (as Base64DecodeState).
struct DecodeProgress {
  std::int64_t consumed = 0;
  std::int64_t written = 0;
  std::uint32_t pendingBits = 0;
  std::int32_t charsMissing = 4;
};

/// Decodes a prefix of `input` (all but its last few hundred bytes), starting at a group
/// boundary with nothing pending, exactly as the scalar loop would. `output` has the room
/// that Base64DecodedMaxLength(count) grants.
DecodeProgress DecodeAvx512(const unsigned char* input, std::int64_t count, char* output);
DecodeProgress DecodeAvx2(const unsigned char* input, std::int64_t count, char* output);

}  // namespace base64::kernels
