// Whole-file MIME Base64 encoding and decoding through small reused buffers, for timing the
// codec against other command-line tools.
//   b64tool -e IN OUT   encode IN into OUT (76-character lines, CR LF)
//   b64tool -d IN OUT   decode IN into OUT (lenient: foreign characters are skipped)
// IN or OUT "-" stands for standard input or output. A named OUT is written under a
// temporary name in its folder and renamed only when complete.
#include "base64/codec/MimeBase64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Whole lines per read, so that every chunk but the last encodes to complete lines.
constexpr std::int64_t kEncodeChunk = 57 * 18396;  // just under 1 MiB
constexpr std::int64_t kDecodeChunk = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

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
  std::vector<char> input(static_cast<size_t>(kEncodeChunk));
  // Room for a leading CR LF that joins this chunk's lines to the previous chunk's.
  std::vector<char> text(static_cast<size_t>(base64::Base64EncodedLength(kEncodeChunk) + 2));
  bool first = true;
  for (;;) {
    const std::int64_t n = ReadFull(in, input.data(), kEncodeChunk, inName);
    if (n == 0) break;
    char* start = text.data() + 2;
    if (!first) {
      start -= 2;
      start[0] = '\r';
      start[1] = '\n';
    }
    base64::Base64EncodeBuffer(input.data(), n, text.data() + 2);
    WriteAll(out, start, text.data() + 2 + base64::Base64EncodedLength(n) - start, outName);
    first = false;
    if (n < kEncodeChunk) break;
  }
}

void Decode(int in, int out, const std::string& inName, const std::string& outName) {
  std::vector<char> text(static_cast<size_t>(kDecodeChunk));
  std::vector<char> bytes(static_cast<size_t>(base64::Base64DecodedMaxLength(kDecodeChunk)));
  base64::Base64DecodeState state;
  for (;;) {
    const std::int64_t n = ReadFull(in, text.data(), kDecodeChunk, inName);
    if (n == 0) break;
    WriteAll(out, bytes.data(), base64::Base64DecodeChunk(text.data(), n, bytes.data(), state),
             outName);
    if (n < kDecodeChunk) break;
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
