// Streams one file through the engine's stream transcoder with reused buffers, for
// whole-process timing of the recoder's core (read, decode, CR LF rule, encode, write).
// Usage: transcode SOURCE_CP TARGET_CP INPUT OUTPUT
// A byte-order mark of the source form at the start is skipped; none is written.
#include "codeshift/engine/StreamTranscoder.h"
#include "util/Errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: transcode SOURCE_CP TARGET_CP INPUT OUTPUT\n");
    return 2;
  }
  const unsigned source = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const unsigned target = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const int in = open(argv[3], O_RDONLY | O_CLOEXEC);
  const int out = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    std::perror("open");
    return 1;
  }
  const std::string mark = source == 65001  ? "\xEF\xBB\xBF"
                           : source == 1200 ? "\xFF\xFE"
                           : source == 1201 ? "\xFE\xFF"
                                            : "";
  try {
    codeshift::StreamTranscoder transcoder(source, target);
    std::vector<char> block(size_t{256} << 10);
    std::string converted;
    bool first = true;
    for (;;) {
      const ssize_t n = read(in, block.data(), block.size());
      if (n < 0) {
        std::perror("read");
        return 1;
      }
      if (n == 0) break;
      std::string_view bytes(block.data(), static_cast<size_t>(n));
      if (first && !mark.empty() && bytes.substr(0, mark.size()) == mark) bytes.remove_prefix(mark.size());
      first = false;
      converted.clear();
      transcoder.Convert(bytes, converted);
      if (!WriteAll(out, converted)) {
        std::perror("write");
        return 1;
      }
    }
    converted.clear();
    transcoder.Finish(converted);
    if (!WriteAll(out, converted) || close(out) != 0) {
      std::perror("write");
      return 1;
    }
  } catch (const util::AppError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  close(in);
  return 0;
}
