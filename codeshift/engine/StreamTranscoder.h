// Streaming conversion of a text between two code pages, block by block, with every line end
// written as CR LF (or LF, or as found): the core of the single-file recoder.
#pragma once

#include "text/LineEndMode.h"
#include "util/Errors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace codeshift {

/// Input that cannot be read in its form (bad UTF-8, a lone byte of a UTF-16 form): the
/// message is util::msg::kNoMapping; the offset is that of the first bad byte within the text given since the last
/// Finish or Reset.
class InvalidTextError : public util::AppError {
 public:
  explicit InvalidTextError(std::uint64_t offset);
  std::uint64_t Offset() const noexcept { return offset_; }

 private:
  std::uint64_t offset_;
};

/// The characters of one text that the target page has no byte of its own for: written as
/// its best fit, its "?" or nothing.
struct Replacements {
  std::uint64_t count = 0;
  std::uint64_t firstOffset = 0;  ///< input offset of the first one within the text
};

/// Turns text into the lines that saving writes: a line ends at CR LF, a lone CR or a lone
/// LF, and every line, the last one included, is written with CR LF (with LF in that mode;
/// with Keep the text stays as it is). Fed piece by piece; a CR LF split between two pieces
/// stays one line end.
class LineEndNormalizer {
 public:
  explicit LineEndNormalizer(text::LineEndMode mode = text::LineEndMode::CrLf) : mode_(mode) {}
  /// Appends the next piece of text to `out` with its line ends as the mode writes them.
  void Add(std::u16string_view text, std::u16string& out);
  /// Appends the line end of a last line that has none, and starts afresh.
  void Finish(std::u16string& out);

 private:
  text::LineEndMode mode_;
  bool afterCR_ = false;    // the last character seen was a CR (a following LF is its own)
  bool atLineEnd_ = false;  // the last character seen ended a line
  bool any_ = false;        // some text was seen
};

class StreamTranscoder {
 public:
  /// Source and target: 65001, 1200, 1201 or a legacy code page (made once per run). Throws
  /// util::AppError util::msg::kInvalidCodePage for a page the system does not know.
  StreamTranscoder(unsigned sourceCodePage, unsigned targetCodePage,
                   text::LineEndMode lineEnds = text::LineEndMode::CrLf);
  ~StreamTranscoder();
  StreamTranscoder(const StreamTranscoder&) = delete;
  StreamTranscoder& operator=(const StreamTranscoder&) = delete;

  /// Converts the next block of source bytes, appending target bytes to `out`, line ends
  /// (CR LF, lone CR, lone LF) written as the mode says. Bytes of a character split at the block's
  /// end are carried to the next call. Throws InvalidTextError for undecodable input (strict
  /// UTF-8); the transcoder is then ready for a new text.
  void Convert(std::string_view in, std::string& out);
  /// End of input: raises InvalidTextError for an incomplete last character, and for a text whose bytes gave
  /// no character at all (one byte of a UTF-16 form, a lone shift sequence); appends the
  /// line end that a non-empty last line lacks (none with Keep). Resets for the next file.
  void Finish(std::string& out);
  /// Forgets a text left unfinished (after an error or a cancelled file).
  void Reset();
  /// The replacements of the text that the last Finish ended: characters of a Unicode text
  /// that the legacy target page has no bytes of its own for.
  const Replacements& Replaced() const { return replaced_; }

  unsigned SourceCodePage() const { return source_; }
  unsigned TargetCodePage() const { return target_; }

  /// One way of converting: the generic way through UTF-16 blocks, or a fused kernel for
  /// one pair of pages. Chosen once, in the constructor.
  class Path {
   public:
    virtual ~Path() = default;
    virtual void Convert(std::string_view in, std::string& out) = 0;
    virtual void Finish(std::string& out) = 0;
    virtual void Reset() = 0;
    /// The replacements of the text the last Finish ended.
    virtual Replacements Replaced() const { return {}; }
  };

 private:
  unsigned source_;
  unsigned target_;
  std::unique_ptr<Path> path_;
  std::uint64_t bytesIn_ = 0;   // source bytes of the current text
  std::uint64_t bytesOut_ = 0;  // target bytes written for it
  Replacements replaced_;
};

}  // namespace codeshift
