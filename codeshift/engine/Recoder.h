// Recoding of one text file between a legacy code page and a Unicode form.
#pragma once

#include "codeshift/engine/RunErrors.h"
#include "codeshift/engine/TextEncoding.h"
#include "fs/FileIO.h"
#include "text/LineEndMode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace codeshift {

/// The "Direction" item index: 0 is "to Unicode"; any other index counts as "from Unicode".
enum class Direction { ToUnicode = 0, FromUnicode = 1 };

/// Receives each log line as it is produced.
using LogSink = std::function<void(const std::u16string& line)>;

/// Called between the blocks of a file that is read in more than one, with the bytes read so
/// far and the file's size; returning false cancels the file: ConvertFile then throws
/// RunCancelled, and nothing of the file is written.
using BlockProgress = std::function<bool(std::uint64_t bytesDone, std::uint64_t bytesTotal)>;

/// Tells the code page of a legacy text from a sample of it (its first block); 0 when it
/// cannot be told with confidence.
using PageDetector = std::function<unsigned(std::string_view sample)>;

struct ConvertOptions {
  Direction direction = Direction::ToUnicode;
  /// Only the low 16 bits are used. 0 (to Unicode only): found for each legacy source by
  /// `detectPage`, else `fallbackCodePage`.
  unsigned legacyCodePage = 1252;
  bool writeBom = true;
  /// To Unicode: only a byte-order mark makes a source Unicode; otherwise UTF-8 and UTF-16
  /// without mark are found by content, and a source with other NUL bytes is not text.
  bool bomOnly = false;
  /// From Unicode: a file with characters the page has no byte of its own for is not written.
  bool strict = false;
  /// Read and convert as a run would, but write nothing; the log says what a run would do.
  bool checkOnly = false;
  /// How the written text ends its lines (also a file already in the target form).
  text::LineEndMode lineEnds = text::LineEndMode::CrLf;
  /// A file that is replaced goes to the Trash first (see fs::SafeFileWriter::TrashReplaced).
  bool trashReplaced = false;
  /// A destination that exists (of any kind) is left alone: the file is not read.
  bool skipExisting = false;
  PageDetector detectPage;        ///< for legacyCodePage 0; may be empty (never found)
  unsigned fallbackCodePage = 0;  ///< for legacyCodePage 0: the page when none is found; 0: none
  BlockProgress progress;         ///< may be empty
  /// The folders the user named: below them no link is followed on the way to a file, and
  /// a destination that is a link is replaced as a name (unset: paths as given).
  std::optional<std::u16string> sourceRoot, destRoot;
  /// When set, the text goes here instead of to a file in the target folder (nothing is made
  /// there): `write` takes it in order, and `restart` drops what it took when a later block
  /// overturns how the file is read and it is converted again from its start.
  struct {
    std::function<void(std::string_view bytes)> write;
    std::function<void()> restart;
  } output;
  /// True for an existing destination (its identity, not followed) that must not be
  /// replaced: a source file of the run. May be empty.
  std::function<bool(const fs::FileIdentity& destination)> protectedDestination;
  /// Threads for one file: above 1, a file of at least `parallelFrom` bytes whose pair of
  /// pages keeps no state across a line end (a single-byte page to or from a Unicode form,
  /// Unicode to Unicode) is cut after line feeds into pieces of up to `parallelPiece` bytes
  /// that are converted at the same time; the result is that of one thread in every respect.
  unsigned threads = 1;
  std::uint64_t parallelFrom = std::uint64_t{4} << 20;
  size_t parallelPiece = size_t{128} << 10;  ///< (tests make both small to exercise the cuts)
};

/// What became of one file.
enum class FileOutcome {
  Converted,       ///< written (converted, or re-saved when already in the form); in a check,
                   ///< read to its end without error
  Missing,         ///< no such file, or not a regular file: nothing written, nothing raised
  AlreadyWritten,  ///< the source is a file this recoder wrote: skipped, not read again
  NotText,         ///< to Unicode: NUL bytes outside a UTF-16 pattern; skipped, nothing written
  Unsupported,     ///< to Unicode: marked as UTF-32, which is not converted; nothing written
  PageNotFound,    ///< automatic code page: none found and no fallback; nothing written
  Replaced,        ///< strict: characters would be replaced; nothing written
  Existing,        ///< skipExisting: the destination exists; nothing read, nothing written
  Refused,         ///< not written, for a reason given in the log (a protected destination,
                   ///< a source link to a file of another owner, a source changed while read)
};

/// A place in a source file: its byte offset, its line and column (from 1; a column counts
/// characters, a line ends at CR LF, CR or LF) and the character that starts there.
struct TextPlace {
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  char32_t character = 0;
};

/// What the last Convert learnt about its file.
struct FileReport {
  unsigned sourceCodePage = 0;  ///< the page or Unicode form it was read in; 0 when not read
  std::uint64_t replaced = 0;   ///< from Unicode: characters replaced by a best fit, "?" or nothing
  TextPlace firstReplaced;      ///< where the first of them is
  int openError = 0;            ///< Missing: the system's error (0: not a regular file)
  std::uint64_t bytesRead = 0;  ///< source bytes read (the last reading, when read again)
};

/// The single-file recoder with what it keeps from one file to the next: the encodings, a
/// transcoder for each pair of code pages met, and the read and write buffers. A run makes
/// one; the memory it holds does not grow with the size of the files.
class Recoder {
 public:
  /// `batchReplacements`: a file that replaces an existing one waits, complete but unnamed,
  /// until CommitWaiting (or until kMaxWaiting wait, fewer where the open-file limit does not
  /// leave two descriptors for each), so that a run that replaces many files
  /// flushes the file system once per batch instead of once per file. Every file still takes
  /// its name only after its bytes are on disk. Files still waiting when the recoder is
  /// destroyed are discarded: their destinations stay as they were.
  Recoder(const TextEncoding& unicodeEncoding, const ConvertOptions& options, bool batchReplacements = false);
  ~Recoder();
  static constexpr size_t kMaxWaiting = 64;
  Recoder(const Recoder&) = delete;
  Recoder& operator=(const Recoder&) = delete;

  /// As ConvertFile. A source whose identity (device and inode) is that of a file this
  /// recoder has written is not read again: it is logged as "Already converted in this run
  /// - skipped!" and left alone. `newFolder`: the run made `targetDir` for files whose names
  /// cannot meet there, so no destination in it exists yet and none is looked for.
  FileOutcome Convert(const std::u16string& fileName, const std::u16string& targetDir, const LogSink& log,
                      bool newFolder = false);

  /// What the last Convert found out about its file.
  const FileReport& LastReport() const;

  /// Names every waiting file, in the order converted. A failure throws RunFileError naming
  /// that file's source; the files after it are discarded.
  void CommitWaiting();

  /// A complete file, not yet named, and the source it came from.
  struct WaitingFile {
    std::unique_ptr<fs::SafeFileWriter> writer;
    std::u16string source;
  };
  /// From now on every file written waits, new ones too, and the recoder names none itself:
  /// the caller takes them with TakeWaiting after each Convert and names them in its own
  /// order (a run on several threads keeps the order of a run on one).
  void HoldEveryFile() { holdAll_ = true; }
  /// Hands over the files waiting, in the order converted.
  std::vector<WaitingFile> TakeWaiting();
  /// Names `files` in order behind one flush of their file systems. A failure throws
  /// RunFileError naming that file's source; the files after it are discarded.
  static void CommitTogether(std::vector<WaitingFile> files);

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool holdAll_ = false;
};

/// Recodes FileName into TargetDir (which the caller has created) under the same file name.
/// Returns false when the source file does not exist (a directory does not count); every
/// other failure is raised as util::AppError with the system's error code (invalid text with
/// its byte offset, line and column), and leaves the destination as it was. The file streams
/// through fixed buffers, so any size works.
bool ConvertFile(const std::u16string& fileName, const std::u16string& targetDir, const TextEncoding& unicodeEncoding,
                 const ConvertOptions& options, const LogSink& log);

}  // namespace codeshift
