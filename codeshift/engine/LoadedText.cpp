// Loading and saving whole texts as lines (see LoadedText.h).
#include "codeshift/engine/LoadedText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/FileIO.h"
#include "util/Errors.h"

namespace codeshift {
namespace {

constexpr size_t kPiece = size_t{1} << 20;  // bytes decoded at a time while saving

// substr clamps its length, so bytes shorter than the prefix compare unequal instead of throwing.
bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The marks differ in their first byte, so the order of the checks does not matter; a UTF-32LE
// mark FF FE 00 00 is reported as 1200 here.
unsigned MarkedCodePage(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return 65001;
  if (StartsWith(bytes, "\xFF\xFE")) return 1200;
  if (StartsWith(bytes, "\xFE\xFF")) return 1201;
  return 0;
}

void LoadedText::Load(platform::FileBytes bytes, const TextEncoding& encoding) {
  // bytes_ views the storage that file_ now owns, so it must be taken after the move; Reload reads
  // it.
  file_ = std::move(bytes);
  bytes_ = file_.view();
  Reload(encoding);
}

void LoadedText::Reload(const TextEncoding& encoding) {
  encoding_ = encoding;
  // Cleared here because LoadDetecting sets it only after Load returns.
  hasMark_ = false;
  const std::string& mark = encoding.Preamble();
  // The mark is skipped only when the bytes begin with it; an encoding without a preamble starts
  // the text at 0.
  textStart_ = !mark.empty() && StartsWith(bytes_, mark) ? mark.size() : 0;
  CheckDecodable();
}

void LoadedText::LoadDetecting(platform::FileBytes bytes, const TextEncoding& unmarked) {
  const unsigned marked = MarkedCodePage(bytes.view());
  if (marked == 0) {
    Load(std::move(bytes), unmarked);
    return;
  }
  Load(std::move(bytes), TextEncoding::Make(marked));
  hasMark_ = true;
}

void LoadedText::ForEachPiece(const std::function<void(std::u16string_view)>& sink) const {
  platform::CodePageDecoder decoder(encoding_->CodePage());
  const std::string_view bytes = bytes_.substr(textStart_);
  size_t offset = 0;
  // A do-while, so even an empty text reaches the sink once with the final flag and the decoder
  // can finish; 2.5 MiB gives pieces of 1, 1 and 0.5 MiB, only the last one final.
  do {
    const size_t n = std::min(kPiece, bytes.size() - offset);
    sink(decoder.Decode(bytes.substr(offset, n), offset + n == bytes.size()));
    offset += n;
  } while (offset < bytes.size());
}

// Raises at load time what decoding would raise: invalid UTF-8, or bytes that give no
// character at all (one byte of a UTF-16 form). Legacy pages are only probed for a first
// character, which their first bytes give.
void LoadedText::CheckDecodable() const {
  const std::string_view bytes = bytes_.substr(textStart_);
  if (bytes.empty()) return;
  // UTF-8 is decoded through to its end, so that whatever Decode raises for an invalid sequence
  // anywhere surfaces now; other pages stop after the first 4096-byte step that yields a
  // character.
  const bool strict = encoding_->CodePage() == 65001;
  const size_t step = strict ? kPiece : 4096;
  platform::CodePageDecoder decoder(encoding_->CodePage());
  bool anyCharacter = false;
  for (size_t offset = 0; offset < bytes.size() && (strict || !anyCharacter); offset += step) {
    const size_t n = std::min(step, bytes.size() - offset);
    anyCharacter = !decoder.Decode(bytes.substr(offset, n), offset + n == bytes.size()).empty() || anyCharacter;
  }
  // No output from any step means the bytes give no character at all, such as a single byte read
  // as UTF-16.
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
  // The normalizer and the encoder keep their state from one piece to the next, so a piece
  // boundary does not change the output.
  LineEndNormalizer lines;
  std::u16string text;
  ForEachPiece([&](std::u16string_view piece) {
    text.clear();
    lines.Add(piece, text);
    writer.Write(encoder.Encode(text, false));
  });
  // Only this last Encode is final, after Finish has handed over whatever the normalizer still
  // held.
  text.clear();
  lines.Finish(text);
  writer.Write(encoder.Encode(text, true));
  // Commit follows the last write, so the destination is named only once the whole text has been
  // written.
  writer.Commit();
}

}  // namespace codeshift
