// Writes code page 1252 text for the recoder benchmarks: a tree of small files, or one large
// file. Deterministic, so that every run measures the same bytes.
//   codeshift_bench_data tree DIR FOLDERS FILES_PER_FOLDER BYTES_PER_FILE
//   codeshift_bench_data file PATH BYTES
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Words with the accented letters and typographic signs that make 1252 differ from UTF-8.
const char* const Words[] = {"caf\xE9",
                             "na\xEFve",
                             "M\xFCller",
                             "Stra\xDF"
                             "e",
                             "\x80"
                             "10",
                             "text",
                             "line",
                             "r\xE9sum\xE9",
                             "\x93quoted\x94",
                             "and",
                             "the",
                             "\xC5ngstr\xF6m",
                             "for",
                             "\xA9 2024",
                             "se\xF1or",
                             "code"};

struct Rng {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  unsigned Next(unsigned bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<unsigned>(state % bound);
  }
};

// About `bytes` bytes of text in lines of 60 to 80 characters ending in CR LF.
std::string MakeText(Rng& rng, size_t bytes) {
  std::string text;
  text.reserve(bytes + 100);
  size_t lineStart = 0;
  while (text.size() < bytes) {
    if (text.size() > lineStart) text += ' ';
    text += Words[rng.Next(sizeof Words / sizeof Words[0])];
    if (text.size() - lineStart >= 60 + rng.Next(20)) {
      text += "\r\n";
      lineStart = text.size();
    }
  }
  if (text.size() > lineStart) text += "\r\n";
  return text;
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int Usage() {
  std::fprintf(stderr,
               "usage: codeshift_bench_data tree DIR FOLDERS FILES_PER_FOLDER BYTES_PER_FILE\n"
               "       codeshift_bench_data file PATH BYTES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Rng rng;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "tree" && argc == 6) {
    const std::filesystem::path root = argv[2];
    const long folders = std::atol(argv[3]), files = std::atol(argv[4]), bytes = std::atol(argv[5]);
    for (long d = 0; d < folders; ++d) {
      const std::filesystem::path dir = root / ("folder" + std::to_string(d));
      std::filesystem::create_directories(dir);
      for (long i = 0; i < files; ++i) {
        if (!WriteFile(dir / ("file" + std::to_string(i) + ".txt"), MakeText(rng, bytes))) {
          std::perror("write");
          return 1;
        }
      }
    }
    return 0;
  }
  if (mode == "file" && argc == 4) {
    const size_t bytes = std::strtoull(argv[3], nullptr, 10);
    FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) {
      std::perror(argv[2]);
      return 1;
    }
    // Written in 1 MiB blocks, each different, without holding the whole file.
    size_t written = 0;
    bool ok = true;
    while (ok && written < bytes) {
      std::string block = MakeText(rng, std::min<size_t>(1 << 20, bytes - written));
      ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
      written += block.size();
    }
    if (std::fclose(f) != 0 || !ok) {
      std::perror(argv[2]);
      return 1;
    }
    return 0;
  }
  return Usage();
}
