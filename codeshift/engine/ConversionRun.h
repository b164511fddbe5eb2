// The conversion run: collects every file that matches the patterns below the source root
// and recodes each into the same relative place below the destination root. It runs without
// any window: the settings come in as a record, progress goes out through a sink.
#pragma once

#include "codeshift/engine/RunErrors.h"
#include "codeshift/engine/TreeWalk.h"
#include "text/LineEndMode.h"
#include "util/Errors.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace codeshift {

/// The texts of the "Unicode format" items, indexed like UnicodeFormatCodePages (English;
/// shown through the translation lookup).
inline constexpr const char16_t* UnicodeFormatItemTexts[3] = {u"UTF-8 (Linux)", u"UTF-16LE (Windows)",
                                                              u"UTF-16BE (IBM)"};

/// The code page number of the "Automatic" entry: the page is found for each file.
inline constexpr unsigned AutomaticCodePage = 0;

/// The selected entry of the code page list: its number (AutomaticCodePage for "Automatic")
/// and its display text.
struct CodePageChoice {
  unsigned Number = 0;
  std::u16string Text;
};

/// What a run reads: the main window's controls, or the command line's options.
struct RunSettings {
  std::u16string Patterns;    ///< file names or masks separated by ';'
  std::u16string SourceRoot;  ///< empty: the current directory
  std::u16string DestRoot;
  bool Subdirectories = false;
  int DirectionIndex = 0;                  ///< 0 "to Unicode"; any other index (-1: none) "from Unicode"
  int FormatIndex = 0;                     ///< index into UnicodeFormatCodePages; -1: none selected
  std::optional<CodePageChoice> CodePage;  ///< empty when no entry is selected
  bool WriteBom = true;
  /// How the written files end their lines: CR LF (the default), LF, or as found.
  text::LineEndMode LineEnds = text::LineEndMode::CrLf;
  /// Each file the run replaces goes to the Trash of its file system first.
  bool TrashReplaced = false;
  /// A destination that exists is left alone (and logged).
  bool SkipExisting = false;
  /// To Unicode: only a byte-order mark makes a source Unicode (no look at the content).
  bool BomOnly = false;
  /// From Unicode: a file with characters the page lacks is not written and counts as failed.
  bool Strict = false;
  /// A file that fails is logged with its error and the run goes on (else the error ends it).
  bool KeepGoing = false;
  /// Walk and read as a run would, write nothing, create no folder, ask nothing.
  bool CheckOnly = false;
  /// "Automatic": makes a detector of the page of a legacy text from its first block (0: not
  /// found); each thread of the run has one of its own.
  std::function<std::function<unsigned(std::string_view sample)>()> CodePageDetectors;
  /// "Automatic": the page used when none is found; 0: such a file fails.
  unsigned FallbackCodePage = 0;
  /// Files converted at once, each on a thread of its own (0: one per processor the program
  /// may run on). The log, the files written and the counts are those of one after another;
  /// a run whose files could meet (links, a name listed twice, destinations a file system may
  /// take for one) goes one after another.
  unsigned Jobs = 1;
};

/// The processors this process may run on (its affinity), at least 1.
unsigned AvailableProcessors();

/// How far a run has come: files done of those collected, and within the file in progress
/// its bytes read of its size (both 0 before its first block).
struct RunProgress {
  unsigned FilesDone = 0;
  unsigned FilesTotal = 0;
  std::uint64_t BytesDone = 0;
  std::uint64_t BytesTotal = 0;
  std::uint64_t BytesOfFilesDone = 0;  ///< source bytes read of the files done
};

/// Where a run reports. The main window, the command line and the tests implement it.
class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void ClearLog() = 0;
  virtual void AddLogLine(const std::u16string& line) = 0;
  /// A log line for an error the run goes on after (a folder that cannot be read). In the
  /// log; the command line shows it on standard error as well.
  virtual void AddErrorLine(const std::u16string& line) { AddLogLine(line); }
  virtual void SetStatus(const std::u16string& text) = 0;
  /// The Yes/No confirmation (Yes is the default); true when the answer is Yes.
  virtual bool AskYesNo(const std::u16string& message) = 0;
  /// The error box; the run goes on afterwards.
  virtual void ShowError(const std::u16string& message) = 0;
  /// Lets pending events run (once per file, after the status is set).
  virtual void ProcessEvents() = 0;
  /// Asked before each file and between the blocks of a file: true stops the run there.
  /// The file in progress is then discarded (its destination untouched); earlier files stay.
  virtual bool CancelRequested() { return false; }
  /// Progress, before each file and after each block of a file that is read in blocks.
  virtual void Progress(const RunProgress& /*progress*/) {}
};

/// How a run ended when no error ended it.
enum class RunOutcome {
  NoPatterns,         ///< the pattern list was empty: nothing happened
  Declined,           ///< the missing destination was not to be created
  DestinationFailed,  ///< the missing destination could not be created
  Completed,          ///< every collected file had its turn
  Cancelled,          ///< the sink asked to stop; the status says how many were converted
};

struct RunResult {
  RunOutcome Outcome = RunOutcome::NoPatterns;
  unsigned Converted = 0;         ///< files converted (a file listed twice counts twice); in a
                                  ///< check, files that would be
  unsigned Failed = 0;            ///< files gone before their turn ("Error converting"), folders of
                                  ///< the tree that could not be read, and files that failed
                                  ///< (kept going, page not found, UTF-32, strict replacements)
  unsigned Skipped = 0;           ///< sources this run had written already (not read again), and
                                  ///< files that are not text
  unsigned NotText = 0;           ///< of Skipped: files that are not text
  unsigned Existing = 0;          ///< of Skipped: files whose destination exists (SkipExisting)
  unsigned WithReplacements = 0;  ///< files (converted or not) with characters the page lacks
  /// The files that failed, with their full paths, in run order.
  std::vector<std::u16string> FailedFiles;
  /// DestinationFailed: the system's error number for the destination that was not made.
  int DestinationError = 0;
};

/// Throws util::AppError when a pattern of the ';'-separated list holds a '/': patterns
/// name files within each walked directory, never a directory of their own.
void CheckPatterns(const std::u16string& patterns);

/// The whole conversion run (the Convert button). A source root that does not exist or
/// cannot be read, or a destination root that is a file, is an error before anything is
/// asked or created. A missing destination is offered to be made only when the patterns
/// match a file (or a folder could not be read): otherwise the run completes with "No
/// matching files found!", asking and making nothing. Errors raised while a
/// file is converted end the run and reach the caller as RunFileError (naming the file); the status then
/// keeps the failing file's "File: %s", and the files written so far stay. With KeepGoing
/// such a file is logged with its error instead, counted as failed, and the run goes on. A file that the
/// run has written is never read again as a source (a file listed twice, a link to another
/// listed file, when the destination is the source's own folder).
RunResult RunConversion(const RunSettings& settings, RunSink& sink);

}  // namespace codeshift
