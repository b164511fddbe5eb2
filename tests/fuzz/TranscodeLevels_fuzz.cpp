// Fuzz target: the block kernels on every vector level this processor has against the scalar
// reference, for every pair of forms (a single-byte page, UTF-8, UTF-16LE/BE) and every
// single-byte page and every line-end mode (CR LF, LF, as found), the input fed in blocks cut
// anywhere with what a block leaves unread carried to the next: the same bytes, the same
// validity, the same error offset, the same count of replaced characters. Some inputs are
// read as BMP characters, so that every best fit and every "?" of a page is reached.
#include "FuzzSupport.h"
#include "text/CodePages.h"
#include "text/SbcsTables.h"
#include "text/kernels/Transcode.h"
#include "util/SimdLevel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Outcome {
  std::string bytes;
  bool valid = true;
  size_t errorAt = 0;
  size_t replaced = 0;  // characters the page has no byte of its own for
  bool operator==(const Outcome&) const = default;
};

const std::vector<const text::SbcsTable*>& Pages() {
  static const std::vector<const text::SbcsTable*> pages = [] {
    std::vector<const text::SbcsTable*> tables;
    for (const text::CodePageInfo& info : text::SupportedCodePages())
      if (const text::SbcsTable* table = text::FindSbcsTable(info.Number)) tables.push_back(table);
    return tables;
  }();
  return pages;
}

// from/to: 0 the page, 1 UTF-8, 2 UTF-16LE, 3 UTF-16BE (a page to a page is not a kernel).
Outcome Run(int from, int to, const text::SbcsTable& page, std::string_view bytes, unsigned seed,
            text::LineEndMode mode, util::SimdLevel level) {
  using text::TextForm;
  const TextForm forms[] = {TextForm::Utf8, TextForm::Utf8, TextForm::Utf16LE, TextForm::Utf16BE};
  Outcome outcome;
  text::LineEnds lines;
  lines.mode = mode;
  std::string carry, out;
  size_t consumed = 0;
  bool stopped = false;
  const auto feed = [&](std::string_view piece, bool last) {
    if (stopped) return;
    const std::string block = carry + std::string(piece);
    out.assign(text::KernelOutputBound(block.size()), '\0');
    text::BlockResult r;
    if (from == 0)
      r = text::SbcsToUnicode(page, block, forms[to], lines, out.data(), level);
    else if (to == 0)
      r = text::UnicodeToSbcs(forms[from], block, last, page, lines, out.data(), level);
    else
      r = text::UnicodeToUnicode(forms[from], block, last, forms[to], lines, out.data(), level);
    FUZZ_CHECK(r.read <= block.size() && r.written <= out.size());
    outcome.bytes.append(out.data(), r.written);
    if (!r.valid) {
      outcome.valid = false;
      outcome.errorAt = consumed + r.read;
      stopped = true;
      return;
    }
    carry = block.substr(r.read);
    consumed += r.read;
    if (last) FUZZ_CHECK(carry.empty());
  };
  fuzzsupport::ForEachPiece(bytes.size(), seed,
                            [&](size_t offset, size_t length) { feed(bytes.substr(offset, length), false); });
  feed({}, true);
  outcome.replaced = lines.replaced;
  if (!stopped) {
    char tail[8];
    outcome.bytes.append(tail,
                         to == 0 ? text::FinishLines(lines, page, tail) : text::FinishLines(lines, forms[to], tail));
  }
  return outcome;
}

// The input taken as BMP characters (two bytes each, surrogates left out), written in the
// Unicode form `form` (1 UTF-8, 2 UTF-16LE, 3 UTF-16BE): reaches every character of a page
// (best fits, "?", separators), which random bytes seldom form. Also gives the number of
// characters the page has no byte of its own for.
std::string BmpText(std::string_view bytes, int form, const text::SbcsTable& page, size_t& replaced) {
  std::string text;
  replaced = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned c = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool lineEnd = c == '\r' || c == '\n' || ((c == 0x2028 || c == 0x2029) && !text::HasOwnByte(page, c));
    replaced += !lineEnd && !text::HasOwnByte(page, c);
    if (form == 1) {
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6)), text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (c >> 12)), text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    } else {
      const bool little = form == 2;
      text += static_cast<char>(little ? c & 0xFF : c >> 8);
      text += static_cast<char>(little ? c >> 8 : c & 0xFF);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  const unsigned pair = input.Byte();
  int from = static_cast<int>(pair & 3);
  int to = static_cast<int>((pair >> 2) & 3);
  const bool characters = (pair & 0x10) != 0;  // the rest is BMP characters for the page
  if (characters && from == 0) from = 1;
  if (characters) to = 0;
  if (from == 0 && to == 0) to = 1;
  const text::LineEndMode modes[] = {text::LineEndMode::CrLf, text::LineEndMode::Lf, text::LineEndMode::Keep};
  const text::LineEndMode mode = modes[(pair >> 5) % 3];
  const text::SbcsTable& page = *Pages()[input.Byte() % Pages().size()];
  const unsigned seed = input.Byte();
  size_t replaced = 0;
  const std::string text = characters ? BmpText(input.Rest(), from, page, replaced) : std::string();
  const std::string_view bytes = characters ? std::string_view(text) : input.Rest();

  const Outcome reference = Run(from, to, page, bytes, seed, mode, util::SimdLevel::Scalar);
  if (characters) FUZZ_CHECK(reference.valid && reference.replaced == replaced);
  for (util::SimdLevel level : {util::SimdLevel::Avx2, util::SimdLevel::Avx512Vbmi}) {
    if (level > util::ActiveSimdLevel()) continue;  // it would run a lower level: compared already
    FUZZ_CHECK(Run(from, to, page, bytes, seed, mode, level) == reference);
  }
  return 0;
}
