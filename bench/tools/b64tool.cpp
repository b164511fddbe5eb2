// Whole-file MIME Base64 encoding and decoding through reused buffers, for timing the codec
// against other command-line tools. Input and output go through buffers that together fit a
// level-2 cache, so memory stays flat for any size and the coded bytes are still in the cache
// when the system copies them.
//   b64tool -e IN OUT   encode IN into OUT (76-character lines, CR LF)
//   b64tool -d IN OUT   decode IN into OUT (lenient: foreign characters are skipped)
// IN or OUT "-" stands for standard input or output. A named OUT is written under a
// temporary name in its folder and renamed only when complete.
#include "base64/codec/MimeBase64.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Read windows, coded in slices whose output fits the output buffer (512 KiB); whole lines
// when encoding, so that every slice but the last encodes to complete lines. Each read and
// write is a system call of a few microseconds here, so the windows are as large as the
// cache allows: windows of a few MiB measured slower (the input then no longer stays in the
// cache between the read and the coding), 256 KiB ones too (twice the calls).
constexpr std::int64_t kEncodeSlice = 57 * 6720;  // 6720 lines of 78 bytes
constexpr std::int64_t kDecodeSlice = 512 << 10;  // at most 384 KiB of bytes
constexpr std::int64_t kEncodeWindow = kEncodeSlice;
constexpr std::int64_t kDecodeWindow = kDecodeSlice;
constexpr std::int64_t kOutputSize = 512 << 10;
static_assert(kEncodeWindow % kEncodeSlice == 0 && kDecodeWindow % kDecodeSlice == 0);
static_assert(kEncodeSlice / 57 * 78 + 2 <= kOutputSize);

// The input window and the output buffer, in one block of memory that the system may back
// with a single huge page: the first touch of each of some 250 small pages cost more than
// the reads of the whole input (page faults are slow on virtual machines), one fault for all
// of them does not. Memory stays the same for any input size.
class Buffers {
 public:
  static constexpr size_t kHugePage = 2 << 20;
  static_assert(kEncodeWindow + kOutputSize <= kHugePage);
  static_assert(kDecodeWindow + (kDecodeSlice / 4 * 3) <= kHugePage);

  Buffers() {
    // Twice the size, so that an aligned huge page lies within; the rest is never touched.
    void* block = ::mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::runtime_error(std::string("out of memory: ") + std::strerror(errno));
    block_ = static_cast<char*>(block);
    const auto address = reinterpret_cast<std::uintptr_t>(block_);
    data_ = block_ + ((kHugePage - address % kHugePage) % kHugePage);
    ::madvise(data_, kHugePage, MADV_HUGEPAGE);  // a hint: small pages work as well, only slower
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  ~Buffers() { ::munmap(block_, 2 * kHugePage); }

  char* Input() { return data_; }
  char* Output(std::int64_t inputSize) { return data_ + inputSize; }

 private:
  char* block_ = nullptr;
  char* data_ = nullptr;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Reads until `size` bytes are in or the input ends; returns the count read.
std::int64_t ReadFull(int fd, char* buffer, std::int64_t size, const std::string& name) {
  std::int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, static_cast<size_t>(size - done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read " + name);
    }
    done += n;
  }
  return done;
}

void WriteAll(int fd, const char* data, std::int64_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + name);
    }
    data += n;
    size -= n;
  }
}

void Encode(int in, int out, const std::string& inName, const std::string& outName) {
  Buffers buffers;
  char* const window = buffers.Input();
  char* const text = buffers.Output(kEncodeWindow);
  bool first = true;
  for (;;) {
    const std::int64_t n = ReadFull(in, window, kEncodeWindow, inName);
    for (std::int64_t pos = 0; pos < n; pos += kEncodeSlice) {
      const std::int64_t count = std::min(kEncodeSlice, n - pos);
      // Slices end on whole lines: each after the first starts with the break that joins it
      // to the one before.
      char* const start = text + (first ? 2 : 0);
      text[0] = '\r';
      text[1] = '\n';
      base64::Base64EncodeBuffer(window + pos, count, text + 2);
      WriteAll(out, start, text + 2 + base64::Base64EncodedLength(count) - start, outName);
      first = false;
    }
    if (n < kEncodeWindow) break;
  }
}

void Decode(int in, int out, const std::string& inName, const std::string& outName) {
  Buffers buffers;
  char* const window = buffers.Input();
  char* const bytes = buffers.Output(kDecodeWindow);
  base64::Base64DecodeState state;
  for (;;) {
    const std::int64_t n = ReadFull(in, window, kDecodeWindow, inName);
    for (std::int64_t pos = 0; pos < n; pos += kDecodeSlice) {
      const std::int64_t count = std::min(kDecodeSlice, n - pos);
      WriteAll(out, bytes, base64::Base64DecodeChunk(window + pos, count, bytes, state), outName);
    }
    if (n < kDecodeWindow) break;
  }
  char tail[2];
  WriteAll(out, tail, base64::Base64DecodeFinish(tail, state), outName);
}

int Usage() {
  std::fputs("usage: b64tool -e|-d IN OUT   (\"-\" for standard input/output)\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string mode = argv[1], inName = argv[2], outName = argv[3];
  if (mode != "-e" && mode != "-d") return Usage();

  std::string tempName;
  int in = -1, out = -1;
  try {
    in = inName == "-" ? STDIN_FILENO : ::open(inName.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("cannot open " + inName);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (outName == "-") {
      out = STDOUT_FILENO;
    } else {
      tempName = outName + ".XXXXXX";
      out = ::mkstemp(tempName.data());
      if (out < 0) {
        tempName.clear();
        Fail("cannot create a temporary file beside " + outName);
      }
    }
    if (mode == "-e") {
      Encode(in, out, inName, outName);
    } else {
      Decode(in, out, inName, outName);
    }
    if (!tempName.empty()) {
      // mkstemp makes the file private; give it the mode a plain create would.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(out, 0666 & ~mask);
      if (::close(out) != 0) Fail("cannot write " + outName);
      out = -1;
      if (::rename(tempName.c_str(), outName.c_str()) != 0) Fail("cannot rename to " + outName);
      tempName.clear();
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "b64tool: %s\n", e.what());
    if (!tempName.empty()) {
      if (out >= 0) ::close(out);
      ::unlink(tempName.c_str());
    }
    return 1;
  }
}
