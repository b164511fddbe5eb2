// Block kernels that decode, normalise line ends and encode in one pass: single-byte pages
// through their tables, UTF-8 and UTF-16 directly. A scalar reference and vector versions
// chosen at run time give identical results.
#pragma once

#include "text/LineEndMode.h"
#include "text/SbcsTables.h"
#include "util/SimdLevel.h"

#include <cstddef>
#include <string_view>

namespace text {

/// The Unicode forms the kernels read and write (byte-order marks are the caller's).
enum class TextForm { Utf8, Utf16LE, Utf16BE };

/// The line-end rule carried from one block to the next: with CrLf (LF), CR LF, a lone CR and a
/// lone LF each become CR LF (LF), and so do LINE and PARAGRAPH SEPARATOR in a single-byte page,
/// which lacks them; every line, the last one included, ends with one. With Keep the line ends
/// are written as they are. Also counts the characters a single-byte page has no byte of its
/// own for (written as its best fit or "?").
struct LineEnds {
  LineEndMode mode = LineEndMode::CrLf;  ///< set before the first block; kept by FinishLines
  bool afterCR = false;                  ///< the last character was a CR (an LF right after it is its own)
  bool openLine = false;                 ///< characters were written since the last line end
  size_t replaced = 0;                   ///< characters replaced so far
  /// The input offset of the first replaced character, within the block in which `replaced`
  /// left 0.
  size_t firstReplaced = 0;
};

/// What one block gave.
struct BlockResult {
  size_t read = 0;     ///< input bytes consumed; the rest (an incomplete last character) comes again
  size_t written = 0;  ///< output bytes written
  bool valid = true;   ///< false: the input is invalid at byte offset `read` of the block
};

/// Room a kernel's output needs for `inputSize` bytes of input (an LF in UTF-8 or a single
/// byte becomes four bytes of UTF-16; vector stores may run up to 64 bytes ahead).
constexpr size_t KernelOutputBound(size_t inputSize) { return 4 * inputSize + 64; }

// Every kernel takes `last` where a character can span two blocks: without it an incomplete
// character at the block's end is left unread; with it a truncated UTF-8 sequence is invalid,
// an odd last byte of UTF-16 is dropped and a high surrogate at the end stands alone.
// UTF-8 input is strict (overlong forms, surrogates, values above U+10FFFF are invalid);
// UTF-16 input is taken as it is. An unpaired surrogate is written as U+FFFD in UTF-8, as
// itself in UTF-16 and as "?" in a single-byte page; a supplementary character is one "?".

/// Bytes of a single-byte page to a Unicode form. Never invalid; reads the whole block.
BlockResult SbcsToUnicode(const SbcsTable& table, std::string_view in, TextForm to, LineEnds& lines, char* out,
                          util::SimdLevel level = util::ActiveSimdLevel());

/// A Unicode form to a single-byte page, validating UTF-8 in the same pass.
BlockResult UnicodeToSbcs(TextForm from, std::string_view in, bool last, const SbcsTable& table, LineEnds& lines,
                          char* out, util::SimdLevel level = util::ActiveSimdLevel());

/// One Unicode form to another or to itself (UTF-16 <-> UTF-8; UTF-8 validated and
/// normalised; UTF-16 normalised, byte order swapped when the forms differ).
BlockResult UnicodeToUnicode(TextForm from, std::string_view in, bool last, TextForm to, LineEnds& lines, char* out,
                             util::SimdLevel level = util::ActiveSimdLevel());

/// End of the text: writes the line end a non-empty last line lacks (none with Keep), in the
/// form (or page) of the output; returns the bytes written (0 to 4) and resets `lines` but
/// for its mode.
size_t FinishLines(LineEnds& lines, TextForm to, char* out);
size_t FinishLines(LineEnds& lines, const SbcsTable& table, char* out);

}  // namespace text
