// Fuzz target: Base64 decoding of any text whole, in pieces and by the reference codec gives
// the same bytes within the length bound; encoding any bytes round-trips.
#include "FuzzSupport.h"
#include "base64/codec/MimeBase64.h"
#include "base64/codec/MimeBase64Reference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string DecodeInPieces(std::string_view text, unsigned seed) {
  std::string out(static_cast<size_t>(base64::Base64DecodedMaxLength(static_cast<std::int64_t>(text.size()))) + 2,
                  '\0');
  base64::Base64DecodeState state;
  std::int64_t written = 0;
  fuzzsupport::ForEachPiece(text.size(), seed, [&](size_t offset, size_t length) {
    // Each piece gets exactly its own bound as room, so an overrun shows under the sanitizer.
    std::vector<char> room(static_cast<size_t>(base64::Base64DecodedMaxLength(static_cast<std::int64_t>(length))));
    const std::int64_t n =
        base64::Base64DecodeChunk(text.data() + offset, static_cast<std::int64_t>(length), room.data(), state);
    FUZZ_CHECK(n >= 0 && n <= static_cast<std::int64_t>(room.size()));
    out.replace(static_cast<size_t>(written), static_cast<size_t>(n), room.data(), static_cast<size_t>(n));
    written += n;
  });
  char tail[2];
  const int n = base64::Base64DecodeFinish(tail, state);
  FUZZ_CHECK(n >= 0 && n <= 2);
  out.replace(static_cast<size_t>(written), static_cast<size_t>(n), tail, static_cast<size_t>(n));
  out.resize(static_cast<size_t>(written + n));
  return out;
}

std::string DecodeByReference(std::string_view text) {
  std::string out(static_cast<size_t>(base64::Base64DecodedMaxLength(static_cast<std::int64_t>(text.size()))) + 2,
                  '\0');
  base64::Base64DecodeState state;
  std::int64_t n =
      base64::reference::Base64DecodeChunk(text.data(), static_cast<std::int64_t>(text.size()), out.data(), state);
  n += base64::Base64DecodeFinish(out.data() + n, state);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  const unsigned seed = input.Byte();
  const std::string_view text = input.Rest();

  const std::string whole = base64::Base64DecodeBytes(text);
  FUZZ_CHECK(static_cast<std::int64_t>(whole.size()) <=
             base64::Base64DecodedMaxLength(static_cast<std::int64_t>(text.size())));
  FUZZ_CHECK(DecodeInPieces(text, seed) == whole);
  FUZZ_CHECK(DecodeByReference(text) == whole);

  // The same bytes taken as data: encoded, they decode back, and both encoders agree.
  const std::string encoded = base64::Base64EncodeBytes(text);
  FUZZ_CHECK(static_cast<std::int64_t>(encoded.size()) ==
             base64::Base64EncodedLength(static_cast<std::int64_t>(text.size())));
  std::string reference(encoded.size(), '\0');
  base64::reference::Base64EncodeBuffer(text.data(), static_cast<std::int64_t>(text.size()), reference.data());
  FUZZ_CHECK(reference == encoded);
  FUZZ_CHECK(base64::Base64DecodeBytes(encoded) == text);
  return 0;
}
