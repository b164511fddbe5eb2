// Fuzz target: codeshift-cli's command-line parser and its terminal-safe text. Any argument
// list parses or is refused with a usage message; operands keep their bytes; text made for
// the terminal never carries a control character.
#include "FuzzSupport.h"
#include "codeshift/cli/CliOptions.h"
#include "codeshift/cli/CliOutput.h"
#include "fs/NativePath.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// True when the bytes, read as UTF-8, hold no C0 control, DEL or C1 control, and no stray
// byte that a terminal in an 8-bit mode would take as a C1 control.
bool SafeForTerminal(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    bool valid = length != 0 && i + length <= bytes.size() && b <= 0xF4;
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      if (b <= 0x9F) return false;  // a stray byte in the C1 range
      ++i;
      continue;
    }
    if (b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) return false;  // U+0080-U+009F
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  std::vector<std::string> args;
  while (!input.Rest().empty()) args.emplace_back(input.Piece('\0'));

  for (const std::string& arg : args) {
    const std::string shown = codeshift::cli::ForTerminal(fs::FromNativePath(arg));
    FUZZ_CHECK(SafeForTerminal(shown));
    FUZZ_CHECK(codeshift::cli::ForTerminal(fs::FromNativePath(shown)) == shown);
  }

  try {
    const codeshift::cli::CliOptions options = codeshift::cli::ParseArguments(args);
    if (options.Help || options.ListCodePages) return 0;
    FUZZ_CHECK(!options.Patterns.empty());
    // Operands are file names: their bytes come through unchanged.
    const auto isArgument = [&](const std::u16string& operand) {
      const std::string bytes = fs::ToNativePath(operand);
      for (const std::string& arg : args)
        if (arg == bytes) return true;
      return false;
    };
    FUZZ_CHECK(isArgument(options.SourceDir) && isArgument(options.Patterns) && isArgument(options.DestDir));
    FUZZ_CHECK(options.FormatIndex >= 0 && options.FormatIndex <= 2);
    FUZZ_CHECK(options.DirectionIndex == 0 || options.DirectionIndex == 1);
  } catch (const codeshift::cli::UsageError& e) {
    FUZZ_CHECK(e.what()[0] != '\0');
  }
  return 0;
}
