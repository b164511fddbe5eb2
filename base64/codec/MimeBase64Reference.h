// The plain one-character-at-a-time codec: the reference that faster loops are tested against.
#pragma once

#include "base64/codec/MimeBase64.h"

#include <cstdint>

namespace base64::reference {

/// Same contract as base64::Base64EncodeBuffer.
void Base64EncodeBuffer(const char* input, std::int64_t count, char* output);
/// Same contract as base64::Base64DecodeChunk.
std::int64_t Base64DecodeChunk(const char* input, std::int64_t count, char* output, Base64DecodeState& state);

}  // namespace base64::reference
