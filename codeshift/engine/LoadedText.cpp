// Loading and saving whole texts as lines (see LoadedText.h).
#include "codeshift/engine/LoadedText.h"

#include <algorithm>

#include "platform/CodePages.h"
#include "platform/FileIO.h"
#include "util/Errors.h"

namespace codeshift {
namespace {

constexpr size_t kPiece = size_t{1} << 20;  // bytes decoded at a time while saving

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

unsigned MarkedCodePage(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return 65001;
  if (StartsWith(bytes, "\xFF\xFE")) return 1200;
  if (StartsWith(bytes, "\xFE\xFF")) return 1201;
  return 0;
}

void LineEndNormalizer::Add(std::u16string_view text, std::u16string& out) {
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\n' && afterCR_) {  // the LF of a CR LF whose line end is written already
      afterCR_ = false;
      ++i;
      continue;
    }
    any_ = true;
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
      afterCR_ = c == u'\r';
      atLineEnd_ = true;
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && text[j] != u'\r' && text[j] != u'\n') ++j;
    out.append(text.data() + i, j - i);
    afterCR_ = false;
    atLineEnd_ = false;
    i = j;
  }
}

void LineEndNormalizer::Finish(std::u16string& out) {
  if (any_ && !atLineEnd_) out += u"\r\n";
  atLineEnd_ = true;
}

void LoadedText::Load(std::string bytes, const TextEncoding& encoding) {
  bytes_ = std::move(bytes);
  encoding_ = encoding;
  hasMark_ = false;
  const std::string& mark = encoding.Preamble();
  textStart_ = !mark.empty() && StartsWith(bytes_, mark) ? mark.size() : 0;
  CheckDecodable();
}

void LoadedText::LoadDetecting(std::string bytes, const TextEncoding& unmarked) {
  const unsigned marked = MarkedCodePage(bytes);
  if (marked == 0) {
    Load(std::move(bytes), unmarked);
    return;
  }
  Load(std::move(bytes), TextEncoding::Make(marked));
  hasMark_ = true;
}

void LoadedText::Reload(const TextEncoding& encoding) { Load(std::move(bytes_), encoding); }

void LoadedText::ForEachPiece(const std::function<void(std::u16string_view)>& sink) const {
  platform::CodePageDecoder decoder(encoding_->CodePage());
  const std::string_view bytes = std::string_view(bytes_).substr(textStart_);
  std::u16string piece;
  size_t offset = 0;
  do {
    const size_t n = std::min(kPiece, bytes.size() - offset);
    piece.clear();
    decoder.Decode(bytes.substr(offset, n), offset + n == bytes.size(), piece);
    sink(piece);
    offset += n;
  } while (offset < bytes.size());
}

// Raises at load time what decoding would raise: invalid UTF-8, or bytes that give no
// character at all (one byte of a UTF-16 form). Legacy pages are only probed for a first
// character, which their first bytes give.
void LoadedText::CheckDecodable() const {
  const std::string_view bytes = std::string_view(bytes_).substr(textStart_);
  if (bytes.empty()) return;
  const bool strict = encoding_->CodePage() == 65001;
  const size_t step = strict ? kPiece : 4096;
  platform::CodePageDecoder decoder(encoding_->CodePage());
  std::u16string scratch;
  bool anyCharacter = false;
  for (size_t offset = 0; offset < bytes.size() && (strict || !anyCharacter); offset += step) {
    const size_t n = std::min(step, bytes.size() - offset);
    scratch.clear();
    decoder.Decode(bytes.substr(offset, n), offset + n == bytes.size(), scratch);
    anyCharacter = anyCharacter || !scratch.empty();
  }
  if (!anyCharacter)
    throw util::AppError(u"No mapping for the Unicode character exists in the target multi-byte code page");
}

std::u16string LoadedText::Text() const {
  std::u16string text;
  ForEachPiece([&](std::u16string_view piece) { text.append(piece); });
  return text;
}

void LoadedText::SaveToFile(const std::u16string& fileName, const TextEncoding& encoding) const {
  platform::SafeFileWriter writer(fileName);
  if (writeBom_) writer.Write(encoding.Preamble());
  platform::CodePageEncoder encoder(encoding.CodePage());
  LineEndNormalizer lines;
  std::u16string text;
  std::string out;
  ForEachPiece([&](std::u16string_view piece) {
    text.clear();
    lines.Add(piece, text);
    out.clear();
    encoder.Encode(text, false, out);
    writer.Write(out);
  });
  text.clear();
  lines.Finish(text);
  out.clear();
  encoder.Encode(text, true, out);
  writer.Write(out);
  writer.Commit();
}

}  // namespace codeshift
