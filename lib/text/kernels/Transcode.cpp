// The block kernels' entry points: the scalar reference and the choice of a vector version.
#include "text/kernels/Transcode.h"

#include "text/kernels/TranscodeScalar.h"

namespace text {
namespace kernels {
namespace {

// Turns the run-time target into Core's second template argument, with From already fixed by
// ScalarRange; Utf16BE leaves the switch and reaches the final return, so every target gets a Core
// instantiation and the function always returns.
template <Enc From>
CoreResult RangeTo(Enc to, const SbcsTable* fromTable, const uint8_t* in, size_t begin, size_t stop, size_t size,
                   bool last, const SbcsTable* toTable, LineEnds& lines, uint8_t* out) {
  switch (to) {
    case Enc::Sbcs: return Core<From, Enc::Sbcs>(in, begin, stop, size, last, fromTable, toTable, lines, out);
    case Enc::Utf8: return Core<From, Enc::Utf8>(in, begin, stop, size, last, fromTable, toTable, lines, out);
    case Enc::Utf16LE: return Core<From, Enc::Utf16LE>(in, begin, stop, size, last, fromTable, toTable, lines, out);
    case Enc::Utf16BE: break;
  }
  return Core<From, Enc::Utf16BE>(in, begin, stop, size, last, fromTable, toTable, lines, out);
}

}  // namespace

// The outer half of the two-level switch: four sources times four targets give sixteen Core
// instantiations, and the vector kernels' Pass::Scalar reaches all of them through here.
CoreResult ScalarRange(Enc from, const SbcsTable* fromTable, const uint8_t* in, size_t begin, size_t stop, size_t size,
                       bool last, Enc to, const SbcsTable* toTable, LineEnds& lines, uint8_t* out) {
  switch (from) {
    case Enc::Sbcs: return RangeTo<Enc::Sbcs>(to, fromTable, in, begin, stop, size, last, toTable, lines, out);
    case Enc::Utf8: return RangeTo<Enc::Utf8>(to, fromTable, in, begin, stop, size, last, toTable, lines, out);
    case Enc::Utf16LE: return RangeTo<Enc::Utf16LE>(to, fromTable, in, begin, stop, size, last, toTable, lines, out);
    case Enc::Utf16BE: break;
  }
  return RangeTo<Enc::Utf16BE>(to, fromTable, in, begin, stop, size, last, toTable, lines, out);
}

// Runs the whole block as one range (begin 0, stop and size both the input length), so an
// incomplete character at the end is left unread unless `last` is set; ToBlockResult counts
// Incomplete as valid, with `read` stopping before it.
BlockResult ScalarTranscode(const Block& b) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(b.in.data());
  return ToBlockResult(ScalarRange(b.from, b.fromTable, bytes, 0, b.in.size(), b.in.size(), b.last, b.to, b.toTable,
                                   b.lines, reinterpret_cast<uint8_t*>(b.out)));
}

// The scalar set takes every pair, so it always returns true and Dispatch never has to look below
// it.
const KernelSet kScalarKernels{util::SimdLevel::Scalar, [](const Block& b, BlockResult& result) {
                                 result = ScalarTranscode(b);
                                 return true;
                               }};

namespace {

// Indexed by level.
const KernelSet* const kLevels[] = {&kScalarKernels, &kAvx2Kernels, &kAvx512Kernels};

}  // namespace

const KernelSet& ChooseKernels(util::SimdLevel level) {
  // UsableSimdLevel caps the request at what the processor has, and the cast indexes kLevels, so
  // the enum's order must match the array's.
  return *kLevels[static_cast<int>(util::UsableSimdLevel(level))];
}

namespace {

// The chosen level's kernel, or that of the first level below it that has one for the pair.
BlockResult Dispatch(const Block& b, util::SimdLevel level) {
  BlockResult result;
  // Walks down from the chosen level and stops above 0: an Avx512 set without a kernel for the
  // pair tries Avx2 next, and when no vector set takes the block the scalar reference does it
  // below.
  for (int k = static_cast<int>(ChooseKernels(level).level); k > 0; --k)
    if (kLevels[k]->transcode(b, result)) return result;
  return ScalarTranscode(b);
}

// The vector kernels keep `afterCR` as the reference does in every mode but for one case no
// text reaches: with line ends kept, the reference never sets it, so a state that has it set
// can only have been made by hand; the reference takes that block.
BlockResult DispatchMode(const Block& b, util::SimdLevel level) {
  if (b.lines.mode == LineEndMode::Keep && b.lines.afterCR) return ScalarTranscode(b);
  return Dispatch(b, level);
}

}  // namespace
}  // namespace kernels

BlockResult SbcsToUnicode(const SbcsTable& table, std::string_view in, TextForm to, LineEnds& lines, char* out,
                          util::SimdLevel level) {
  // `last` is always true here because a single-byte page has no character that spans two blocks.
  return kernels::DispatchMode({kernels::Enc::Sbcs, &table, in, true, kernels::EncOf(to), nullptr, lines, out}, level);
}

BlockResult UnicodeToSbcs(TextForm from, std::string_view in, bool last, const SbcsTable& table, LineEnds& lines,
                          char* out, util::SimdLevel level) {
  return kernels::DispatchMode({kernels::EncOf(from), nullptr, in, last, kernels::Enc::Sbcs, &table, lines, out},
                               level);
}

BlockResult UnicodeToUnicode(TextForm from, std::string_view in, bool last, TextForm to, LineEnds& lines, char* out,
                             util::SimdLevel level) {
  return kernels::DispatchMode({kernels::EncOf(from), nullptr, in, last, kernels::EncOf(to), nullptr, lines, out},
                               level);
}

size_t FinishLines(LineEnds& lines, TextForm to, char* out) {
  // The mode is saved before the reset because LineEnds() would set it back to CrLf; the result is
  // 0 when the last line already ended or line ends are kept.
  const LineEndMode mode = lines.mode;
  const bool open = lines.openLine;
  lines = LineEnds();
  lines.mode = mode;
  if (!open || mode == LineEndMode::Keep) return 0;
  const bool crlf = mode == LineEndMode::CrLf;
  switch (to) {
    case TextForm::Utf8:
      if (!crlf) return out[0] = '\n', 1;
      out[0] = '\r', out[1] = '\n';
      return 2;
    case TextForm::Utf16LE:
      // UTF-16LE puts the low byte first, so CR LF becomes 0D 00 0A 00 and LF becomes 0A 00.
      if (!crlf) return out[0] = '\n', out[1] = 0, 2;
      out[0] = '\r', out[1] = 0, out[2] = '\n', out[3] = 0;
      return 4;
    case TextForm::Utf16BE: break;
  }
  // Only Utf16BE reaches this point, and it puts the high byte first, so LF becomes 00 0A.
  if (!crlf) return out[0] = 0, out[1] = '\n', 2;
  out[0] = 0, out[1] = '\r', out[2] = 0, out[3] = '\n';
  return 4;
}

size_t FinishLines(LineEnds& lines, const SbcsTable& table, char* out) {
  const LineEndMode mode = lines.mode;
  const bool open = lines.openLine;
  lines = LineEnds();
  lines.mode = mode;
  if (!open || mode == LineEndMode::Keep) return 0;
  // Takes the page's own bytes for CR and LF rather than 0x0D and 0x0A, since an EBCDIC page may
  // place them elsewhere; CompleteSbcsTable replaces every kNothing with the page's "?", so the
  // cast keeps a real byte.
  if (mode == LineEndMode::Lf) return out[0] = static_cast<char>(table.fromUnicode[u'\n']), 1;
  out[0] = static_cast<char>(table.fromUnicode[u'\r']);
  out[1] = static_cast<char>(table.fromUnicode[u'\n']);
  return 2;
}

}  // namespace text
