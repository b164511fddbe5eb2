// codeshift-cli as a function: options in, log and messages out, questions through a console.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace codeshift::cli {

/// Where questions are asked: the terminal, or a stand-in in tests.
class Console {
 public:
  virtual ~Console() = default;
  /// True when a person can answer (standard input is a terminal).
  virtual bool IsInteractive() = 0;
  /// The next line of input without its line end; nothing at the end of input.
  virtual std::optional<std::string> ReadLine() = 0;
  /// Where "--stdout -" reads its text: standard input.
  virtual int InputDescriptor() { return 0; }
  /// True when the error stream is a terminal: a run shows its progress there.
  virtual bool ErrorIsTerminal() { return false; }
};

/// Exit statuses.
inline constexpr int ExitCompleted = 0;  ///< the run completed, every file converted
inline constexpr int ExitFailed = 1;     ///< an error ended the run, or a file failed
inline constexpr int ExitUsage = 2;      ///< the command line was not understood

/// Runs the program on the arguments behind the program name: log lines and the final
/// status go to `out`, errors and questions to `err`. Returns the exit status.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Console& console);

}  // namespace codeshift::cli
