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

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The position of the next CR or LF at or after `from`, or the text's size. Looks at four
// units at a time: a unit at or below CR sets its lane's flag.
size_t NextLineEnd(std::u16string_view text, size_t from) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = from;
  while (i + 4 <= n) {
    uint64_t four;
    std::memcpy(&four, s + i, 8);
    // Lanes whose value is below 0x000E: adding 0x7FF2 does not reach bit 15 and the unit
    // itself has no high bits set.
    const uint64_t low = ((four & 0x7FFF7FFF7FFF7FFFull) + 0x7FF27FF27FF27FF2ull) | four;
    if ((~low & 0x8000800080008000ull) != 0) {
      for (size_t k = 0; k < 4; ++k)
        if (s[i + k] == u'\r' || s[i + k] == u'\n') return i + k;
    }
    i += 4;
  }
  for (; i < n; ++i)
    if (s[i] == u'\r' || s[i] == u'\n') return i;
  return n;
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
    const size_t j = NextLineEnd(text, i + 1);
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

void LoadedText::Load(platform::FileBytes bytes, const TextEncoding& encoding) {
  file_ = std::move(bytes);
  bytes_ = file_.view();
  Reload(encoding);
}

void LoadedText::Reload(const TextEncoding& encoding) {
  encoding_ = encoding;
  hasMark_ = false;
  const std::string& mark = encoding.Preamble();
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
  const bool strict = encoding_->CodePage() == 65001;
  const size_t step = strict ? kPiece : 4096;
  platform::CodePageDecoder decoder(encoding_->CodePage());
  bool anyCharacter = false;
  for (size_t offset = 0; offset < bytes.size() && (strict || !anyCharacter); offset += step) {
    const size_t n = std::min(step, bytes.size() - offset);
    anyCharacter = !decoder.Decode(bytes.substr(offset, n), offset + n == bytes.size()).empty() || anyCharacter;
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
  ForEachPiece([&](std::u16string_view piece) {
    text.clear();
    lines.Add(piece, text);
    writer.Write(encoder.Encode(text, false));
  });
  text.clear();
  lines.Finish(text);
  writer.Write(encoder.Encode(text, true));
  writer.Commit();
}

}  // namespace codeshift
