// The fused block kernels as the stream transcoder's fast paths.
#pragma once

#include "codeshift/engine/StreamTranscoder.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace codeshift {

/// A path through the block kernels, which can also write straight into a caller's buffer
/// (the pieces of a large file: no copy out of a scratch buffer).
class KernelConverter : public StreamTranscoder::Path {
 public:
  /// As Convert, then Finish when `finish`, writing at `out`, which has room for
  /// ConvertIntoBound(in.size()) bytes; returns the bytes written. Not for a page that ICU
  /// decodes (throws std::logic_error).
  virtual size_t ConvertInto(std::string_view in, bool finish, char* out) = 0;
};

/// The room ConvertInto may need for `size` bytes of input.
size_t ConvertIntoBound(size_t size);

/// A path through the platform's block kernels for this pair of pages, or nullptr when the
/// pair has none: a single-byte page to or from a Unicode form, Unicode to Unicode, and any
/// other legacy page to Unicode (decoded by ICU, then normalised and encoded by a kernel).
std::unique_ptr<KernelConverter> MakeKernelPath(unsigned source, unsigned target,
                                                text::LineEndMode lineEnds = text::LineEndMode::CrLf);

/// Where a text of a pair may be cut so that its pieces, each converted from a fresh start,
/// give together the bytes of the whole: right after a line feed (a byte, or a UTF-16 unit at
/// an even offset). After an LF no line end is pending and no character is open, so no state
/// crosses the cut.
struct LineCut {
  unsigned char lf = 0x0A;  ///< the LF byte (of a single-byte page, or of UTF-8)
  unsigned unit = 1;        ///< 2 for UTF-16
  bool bigEndian = false;   ///< UTF-16BE
};

/// The cut of a pair that has a kernel path without state across line ends (a single-byte
/// page to or from a Unicode form, Unicode to Unicode); empty for any other pair (a
/// multi-byte page keeps decoder state).
std::optional<LineCut> LineCutOf(unsigned source, unsigned target);

/// The offset just after the last LF in `text[from, to)`, or `from` when there is none.
/// `from` and `to` are offsets of whole units (even for UTF-16).
size_t LastLineCut(const LineCut& cut, std::string_view text, size_t from, size_t to);

}  // namespace codeshift
