// Whole-file MIME Base64 encoding and decoding through reused buffers, for timing the codec
// against other command-line tools. Input and output go through buffers the size of a level-2
// cache, so memory stays flat for any size and the coded bytes are still in the cache when
// the system copies them.
//   b64tool -e IN OUT   encode IN into OUT (76-character lines, CR LF)
//   b64tool -d IN OUT   decode IN into OUT (lenient: foreign characters are skipped)
// IN or OUT "-" stands for standard input or output. A named OUT is written under a
// temporary name in its folder and renamed only when complete.
#include "base64/codec/MimeBase64.h"

#include <fcntl.h>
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
#include <vector>

namespace {

// Read windows, coded in slices whose output fits the output buffer (256 KiB); whole lines
// when encoding, so that every slice but the last encodes to complete lines. Windows of a
// few MiB measured slower here: the input then no longer stays in the cache between the
// read and the coding.
constexpr std::int64_t kEncodeSlice = 57 * 3360;  // 3360 lines of 78 bytes
constexpr std::int64_t kDecodeSlice = 256 << 10;  // at most 192 KiB of bytes
constexpr std::int64_t kEncodeWindow = kEncodeSlice;
constexpr std::int64_t kDecodeWindow = kDecodeSlice;
constexpr std::int64_t kOutputSize = 256 << 10;
static_assert(kEncodeWindow % kEncodeSlice == 0 && kDecodeWindow % kDecodeSlice == 0);
static_assert(kEncodeSlice / 57 * 78 + 2 <= kOutputSize);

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
  std::vector<char> window(static_cast<size_t>(kEncodeWindow));
  std::vector<char> text(static_cast<size_t>(kOutputSize));
  bool first = true;
  for (;;) {
    const std::int64_t n = ReadFull(in, window.data(), kEncodeWindow, inName);
    for (std::int64_t pos = 0; pos < n; pos += kEncodeSlice) {
      const std::int64_t count = std::min(kEncodeSlice, n - pos);
      // Slices end on whole lines: each after the first starts with the break that joins it
      // to the one before.
      char* const start = text.data() + (first ? 2 : 0);
      text[0] = '\r';
      text[1] = '\n';
      base64::Base64EncodeBuffer(window.data() + pos, count, text.data() + 2);
      WriteAll(out, start, text.data() + 2 + base64::Base64EncodedLength(count) - start, outName);
      first = false;
    }
    if (n < kEncodeWindow) break;
  }
}

void Decode(int in, int out, const std::string& inName, const std::string& outName) {
  std::vector<char> window(static_cast<size_t>(kDecodeWindow));
  std::vector<char> bytes(static_cast<size_t>(base64::Base64DecodedMaxLength(kDecodeSlice)));
  base64::Base64DecodeState state;
  for (;;) {
    const std::int64_t n = ReadFull(in, window.data(), kDecodeWindow, inName);
    for (std::int64_t pos = 0; pos < n; pos += kDecodeSlice) {
      const std::int64_t count = std::min(kDecodeSlice, n - pos);
      WriteAll(out, bytes.data(), base64::Base64DecodeChunk(window.data() + pos, count, bytes.data(), state), outName);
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
