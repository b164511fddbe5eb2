// Command-line options of codeshift-cli and their parsing.
#pragma once

#include "text/LineEndMode.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace codeshift::cli {

struct CliOptions {
  bool Help = false;
  bool Version = false;
  bool ListCodePages = false;
  std::optional<unsigned> CodePage;  ///< empty: the default ANSI code page; 0: automatic ("auto")
  std::optional<unsigned> Fallback;  ///< --fallback: the page when "auto" finds none
  int DirectionIndex = 0;            ///< 0 "to Unicode", 1 "from Unicode"
  int FormatIndex = 0;               ///< 0 UTF-8, 1 UTF-16LE, 2 UTF-16BE
  bool Subdirectories = false;
  bool WriteBom = true;
  bool AssumeYes = false;      ///< create a missing destination without asking
  bool Quiet = false;          ///< no log and no progress line, only errors
  bool BomOnly = false;        ///< only a byte-order mark makes a source Unicode
  bool Strict = false;         ///< a file with replaced characters is not written
  bool Check = false;          ///< read as a run would, write nothing
  bool KeepGoing = false;      ///< a failing file does not end the run
  bool TrashReplaced = false;  ///< a replaced file goes to the Trash first
  bool SkipExisting = false;   ///< an existing destination is left alone
  /// --jobs: files converted at once; empty: one per processor the program may run on
  std::optional<unsigned> Jobs;
  /// --line-ends crlf|lf|keep
  text::LineEndMode LineEnds = text::LineEndMode::CrLf;
  /// --stdout: the one file converted to standard output (the filter form)
  bool ToStdout = false;
  /// With ToStdout: the file to convert; empty for "-", standard input.
  std::optional<std::u16string> InputFile;
  std::u16string SourceDir;
  std::u16string Patterns;
  std::u16string DestDir;
};

/// A command line that cannot be understood; its message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Parses the arguments behind the program name (file names kept byte for byte). Throws
/// UsageError for an unknown option, a missing or bad value, or a wrong number of operands.
/// Whether the code page is in the catalogue is checked by the caller.
CliOptions ParseArguments(const std::vector<std::string>& args);

/// The --version text.
std::string VersionText();

/// The --help text.
std::string UsageText();

}  // namespace codeshift::cli
