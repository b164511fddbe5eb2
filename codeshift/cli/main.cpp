// codeshift-cli: the conversion run from a terminal or a script.
#include "codeshift/cli/CliOutput.h"
#include "codeshift/cli/CliRun.h"
#include "fs/Descriptors.h"
#include "fs/NativePath.h"
#include "fs/RunningExecutable.h"
#include "l10n/Translate.h"
#include "locale/CodeshiftCatalogues.h"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

class TerminalConsole : public codeshift::cli::Console {
 public:
  bool IsInteractive() override { return isatty(STDIN_FILENO) != 0; }
  bool ErrorIsTerminal() override { return isatty(STDERR_FILENO) != 0; }
  std::optional<std::string> ReadLine() override {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be taken by a file.
  fs::KeepStandardDescriptors();
  fs::RaiseOpenFileLimit();
  // A closed pipe behind the log is a write error that ends the run with a message, not a
  // signal that kills it part-way.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  // Log lines and messages follow the language like those of any gettext tool; a catalogue
  // problem is told on standard error.
  l10n::StartTranslation(fs::ToNativePath(fs::RunningExecutable()), l10n::CodeshiftCatalogues());
  const std::vector<std::string> args(argv + 1, argv + argc);
  TerminalConsole console;
  // The log in large blocks, or line by line for a person watching a terminal.
  codeshift::cli::FdOutputBuffer outBuffer(STDOUT_FILENO, isatty(STDOUT_FILENO) != 0);
  std::ostream out(&outBuffer);
  return codeshift::cli::RunCli(args, out, std::cerr, console);
}
