// detect-eval: runs the code page detector over a labelled corpus and prints, per code page
// and sample size, the share of files whose detected page decodes them to the right text,
// then the detection speed on the 2 KB files.
//
// Usage: detect-eval [--locale LANG|--locale file] [--misses] DIR...
//   Files are named <lang>.<codepage>.<size>.<n>.txt. "--locale file" takes each file's own
//   language as the user's; without --locale the detector knows no language.
#include "codeshift/engine/CharsetDetector.h"
#include "text/CodePages.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
  std::string name, language, bytes;
  unsigned codePage = 0;
  unsigned size = 0;
};

struct Tally {
  unsigned right = 0, total = 0, undecided = 0;
};

// A name such as "de.1252.2000.3.txt" splits on '.' into five parts; any other count, or a last
// part other than "txt", is refused, so a language with a dot in it never loads.
bool Load(const std::filesystem::path& path, Sample& sample) {
  const std::string name = path.filename().string();
  std::vector<std::string> parts;
  std::stringstream stream(name);
  for (std::string part; std::getline(stream, part, '.');) parts.push_back(part);
  if (parts.size() != 5 || parts[4] != "txt") return false;
  sample.name = name;
  sample.language = parts[0];
  sample.codePage = static_cast<unsigned>(std::stoul(parts[1]));
  sample.size = static_cast<unsigned>(std::stoul(parts[2]));
  std::ifstream in(path, std::ios::binary);
  sample.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets failbit together with eofbit, so eof counts as success; an empty file
  // loads as zero bytes.
  return static_cast<bool>(in) || in.eof();
}

// Page 0 means undecided and is a miss. A different page still counts as right when both decode
// the sample to the same text, as two pages that agree on every byte present do; a conversion that
// throws is a miss.
bool Decodes(unsigned detected, const Sample& sample) {
  if (detected == 0) return false;
  if (detected == sample.codePage) return true;
  try {
    return text::BytesToText(detected, sample.bytes) == text::BytesToText(sample.codePage, sample.bytes);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string locale;
  bool misses = false;
  std::vector<Sample> samples;
  for (int i = 1; i < argc; ++i) {
    // "--locale" as the last argument has no value, so it falls through and is read as a directory
    // name.
    if (std::strcmp(argv[i], "--locale") == 0 && i + 1 < argc) {
      locale = argv[++i];
    } else if (std::strcmp(argv[i], "--misses") == 0) {
      misses = true;
    } else {
      std::error_code error;
      // With the error_code overload, a folder that cannot be opened yields an empty loop and sets
      // error, ending the run with code 2.
      for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
        Sample sample;
        if (entry.is_regular_file() && Load(entry.path(), sample)) samples.push_back(std::move(sample));
      }
      if (error) {
        std::fprintf(stderr, "detect-eval: cannot read %s: %s\n", argv[i], error.message().c_str());
        return 2;
      }
    }
  }
  // Also reached when the folders exist but hold no file named in the expected form.
  if (samples.empty()) {
    std::fprintf(stderr, "usage: detect-eval [--locale LANG|file] [--misses] DIR...\n");
    return 2;
  }

  std::map<std::string, std::unique_ptr<codeshift::CharsetDetector>> detectors;
  // One detector per language, built on first use and reused; without "--locale file" all samples
  // share the detector for the given locale.
  auto detectorFor = [&](const Sample& sample) -> codeshift::CharsetDetector& {
    const std::string language = locale == "file" ? sample.language : locale;
    auto& detector = detectors[language];
    if (!detector) detector = std::make_unique<codeshift::CharsetDetector>(language);
    return *detector;
  };

  // Rows are keyed by the page number as a string, so they sort as text: "1250" comes before
  // "866".
  std::map<std::pair<std::string, unsigned>, Tally> cells;  // (language.page, size)
  std::map<unsigned, Tally> bySize;
  for (const Sample& sample : samples) {
    const codeshift::DetectedPage detected = detectorFor(sample).Detect(sample.bytes);
    const bool right = Decodes(detected.codePage, sample);
    const std::string row = std::to_string(sample.codePage);
    // Each sample is counted twice: in its page's cell and in the total for its size.
    for (Tally* tally : {&cells[{row, sample.size}], &bySize[sample.size]}) {
      ++tally->total;
      tally->right += right;
      tally->undecided += detected.codePage == 0;
    }
    if (misses && !right)
      std::printf("miss %-28s detected %5u (%.2f)\n", sample.name.c_str(), detected.codePage, detected.confidence);
  }

  std::printf("%-8s %16s %16s %16s\n", "page", "200 B", "2 KB", "20 KB");
  std::string current;
  auto printRow = [&](const std::string& row, auto lookup) {
    std::printf("%-8s", row.c_str());
    // Only these three sizes get a column; samples of any other size are tallied but shown in no
    // row.
    for (unsigned size : {200u, 2000u, 20000u}) {
      const Tally* tally = lookup(size);
      if (tally == nullptr || tally->total == 0) {
        std::printf(" %16s", "-");
      } else {
        char text[64];
        // For 45 right of 50 this gives " 90.0%   45/50 ".
        std::snprintf(text, sizeof text, "%5.1f%% %4u/%-4u", 100.0 * tally->right / tally->total, tally->right,
                      tally->total);
        std::printf(" %16s", text);
      }
    }
    std::printf("\n");
  };
  std::map<std::string, bool> rows;
  for (const auto& [key, tally] : cells) rows[key.first] = true;
  for (const auto& [row, unused] : rows)
    printRow(row, [&](unsigned size) -> const Tally* {
      const auto it = cells.find({row, size});
      return it == cells.end() ? nullptr : &it->second;
    });
  printRow("all", [&](unsigned size) -> const Tally* {
    const auto it = bySize.find(size);
    return it == bySize.end() ? nullptr : &it->second;
  });
  unsigned undecided = 0;
  // Summed over every size, including sizes that have no column.
  for (const auto& [size, tally] : bySize) undecided += tally.undecided;
  std::printf("undecided (page 0): %u of %zu files\n", undecided, samples.size());

  // Speed on the 2 KB files: every one detected over and over for about a second.
  std::vector<const Sample*> small;
  size_t bytes = 0;
  for (const Sample& sample : samples)
    if (sample.size == 2000) {
      small.push_back(&sample);
      bytes += sample.bytes.size();
    }
  if (!small.empty() && bytes > 0) {
    // "file" has no single language here, so the speed run uses an empty one.
    codeshift::CharsetDetector detector(locale == "file" ? "" : locale);
    const auto start = std::chrono::steady_clock::now();
    size_t done = 0;
    unsigned checksum = 0;
    double seconds = 0;
    // At least one full pass always runs; the checksum uses every result, so the detection is not
    // skipped.
    while (seconds < 1.0) {
      for (const Sample* sample : small) checksum += detector.Detect(sample->bytes).codePage;
      done += bytes;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // done / bytes is the number of full passes; 3 passes over 100 files in 1.2 s give 1.2e6 / 300
    // = 4 us a file.
    std::printf("speed on %zu files of 2 KB: %.1f MB/s (%.1f us a file; checksum %u)\n", small.size(),
                done / seconds / 1e6, seconds * 1e6 / (done / bytes * small.size()), checksum);
  }
  return 0;
}
