// Helpers shared by the fuzz targets: a failed property aborts with a message (libFuzzer and
// the corpus replay both report it), and a reader that takes choices from the input's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace fuzzsupport {

/// Takes numbers and pieces from the front of the input; the rest is the payload.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  /// The next byte, or 0 when the input is used up.
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  /// A little-endian 16-bit number.
  unsigned Word() {
    const unsigned low = Byte();
    return low | (static_cast<unsigned>(Byte()) << 8);
  }
  /// Bytes up to the next `separator` (dropped), or all that is left.
  std::string_view Piece(char separator) {
    const std::size_t end = rest_.find(separator);
    const std::string_view piece = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return piece;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

/// Cut points for feeding `size` bytes in pieces: sizes from a small generator seeded by
/// `seed`, so that a corpus file always cuts the same way. Calls `piece(offset, length)`.
template <typename Piece>
void ForEachPiece(std::size_t size, unsigned seed, Piece piece) {
  std::uint32_t state = seed * 2654435761u + 1;
  std::size_t offset = 0;
  while (offset < size) {
    state = state * 1103515245u + 12345u;
    // Mostly tiny pieces (splits inside characters and groups), now and then a larger one.
    std::size_t length = (state >> 16) % 8;
    if ((state >> 28) == 0) length = (state >> 8) % 4096;
    if (length > size - offset) length = size - offset;
    piece(offset, length);
    offset += length;  // a length of 0 gives an empty piece, which must change nothing
  }
}

/// A temporary folder for targets that need real files (below $CS_FUZZ_SCRATCH, else on
/// /dev/shm when it exists), made once per process and removed at a normal exit.
const std::string& ScratchDir();

}  // namespace fuzzsupport
