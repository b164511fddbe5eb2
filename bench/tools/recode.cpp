// Recodes one file with the engine's single-file recoder, for whole-process timing.
// Usage: recode [-j threads] [-p piece KiB] to|from <unicode code page> <legacy code page> <source file> <target dir>
// [bom]
#include "codeshift/engine/Recoder.h"
#include "fs/NativePath.h"
#include "util/Errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  unsigned threads = 1;
  size_t piece = codeshift::ConvertOptions().parallelPiece;
  for (; argc > 2 && argv[1][0] == '-'; argc -= 2, argv += 2) {
    if (std::strcmp(argv[1], "-j") == 0)
      threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    else if (std::strcmp(argv[1], "-p") == 0)  // the piece size in KiB, to try others
      piece = size_t{std::strtoul(argv[2], nullptr, 10)} << 10;
    else
      break;
  }
  if (threads == 0 || argc < 6 || (std::strcmp(argv[1], "to") != 0 && std::strcmp(argv[1], "from") != 0)) {
    std::fprintf(stderr,
                 "usage: recode [-j THREADS] [-p PIECE_KIB] to|from UNICODE_CP LEGACY_CP SOURCE TARGET_DIR [bom]\n");
    return 2;
  }
  codeshift::ConvertOptions options;
  options.direction =
      std::strcmp(argv[1], "to") == 0 ? codeshift::Direction::ToUnicode : codeshift::Direction::FromUnicode;
  options.legacyCodePage = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  options.writeBom = argc > 6 && std::strcmp(argv[6], "bom") == 0;
  options.threads = threads;
  options.parallelPiece = piece;
  try {
    const auto unicode = codeshift::TextEncoding::Make(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    const bool found =
        codeshift::ConvertFile(fs::FromNativePath(argv[4]), fs::FromNativePath(argv[5]), unicode, options,
                               [](const std::u16string&) {});  // the log is not what is measured
    return found ? 0 : 1;
  } catch (const util::AppError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
