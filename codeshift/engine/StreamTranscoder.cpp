// Streaming conversion between code pages (see StreamTranscoder.h).
#include "codeshift/engine/StreamTranscoder.h"

#include "codeshift/engine/KernelPath.h"
#include "text/CodePages.h"
#include "util/Errors.h"
#include "util/Messages.h"

#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace codeshift {
namespace {

// Source bytes decoded at a time: their UTF-16 text, its normalised copy and the encoded
// bytes stay within the second-level cache while they pass from one step to the next.
constexpr size_t kSlice = size_t{16} << 10;

// The offset of the first byte that is not part of a sound UTF-8 sequence (a sequence cut
// by the end counts as sound), or the size. Only for errors of the platform's decoder.
size_t FirstBadUtf8(std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    size_t need;
    unsigned lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF)
      need = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      need = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4)
      need = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    else
      return i;
    for (size_t k = 1; k < need; ++k) {
      if (i + k >= n) return n;
      const unsigned c = p[i + k];
      if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return i;
    }
    i += need;
  }
  return n;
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

// Any pair of pages: the platform's decoder into UTF-16, the line-end rule, the platform's
// encoder.
class GenericPath final : public StreamTranscoder::Path {
 public:
  GenericPath(unsigned source, unsigned target, text::LineEndMode lineEnds)
      : source_(source), target_(target), lineEnds_(lineEnds),
        counting_(IsUnicodeForm(source) && !IsUnicodeForm(target)) {
    Reset();
  }

  Replacements Replaced() const override { return done_; }

  void Convert(std::string_view in, std::string& out) override {
    while (!in.empty()) {
      const size_t n = std::min(kSlice, in.size());
      Pass(decoder_->Decode(in.substr(0, n), false), false, out);
      in.remove_prefix(n);
    }
  }

  void Finish(std::string& out) override {
    Pass(decoder_->Decode(std::string_view(""), true), true, out);  // no null pointer to copy from
    done_ = current_;
    current_ = Replacements();
    at_ = 0;
    pendingLead_ = 0;
  }

  void Reset() override {
    decoder_.reset();
    encoder_.reset();
    decoder_.emplace(source_);
    encoder_.emplace(target_);
    lines_ = LineEndNormalizer(lineEnds_);
    current_ = done_ = Replacements();
    at_ = 0;
    pendingLead_ = 0;
  }

 private:
  static bool IsUnicodeForm(unsigned page) { return page == 65001 || page == 1200 || page == 1201; }

  // Counts the characters of a Unicode text that the target page has no bytes of its own for
  // (written as a best fit or "?"), and where the first one stands in the source's bytes.
  void Count(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      size_t units = 1;
      if (pendingLead_ != 0) {
        if (U16_IS_TRAIL(c))
          c = U16_GET_SUPPLEMENTARY(pendingLead_, c), units = 2;
        else
          Note(pendingLead_, 1);
        pendingLead_ = 0;
      } else if (U16_IS_LEAD(c)) {
        if (i + 1 == text.size()) {  // its trail comes with the next slice
          pendingLead_ = static_cast<char16_t>(c);
          continue;
        }
        if (U16_IS_TRAIL(text[i + 1])) c = U16_GET_SUPPLEMENTARY(c, text[i + 1]), units = 2, ++i;
      }
      Note(c, units);
    }
  }

  // LINE and PARAGRAPH SEPARATOR, when the target page lacks them: written as a line end.
  bool IsSeparatorBreak(char32_t c) { return (c == 0x2028 || c == 0x2029) && !encoder_->HasOwnBytes(c); }

  void Note(char32_t c, size_t units) {
    if (c != u'\r' && c != u'\n' && !IsSeparatorBreak(c) && !encoder_->HasOwnBytes(c) && current_.count++ == 0)
      current_.firstOffset = at_;
    at_ += source_ != 65001 ? 2 * units : c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }

  void Pass(std::u16string_view text, bool last, std::string& out) {
    if (counting_) {
      Count(text);
      if (last && pendingLead_ != 0) Note(pendingLead_, 1), pendingLead_ = 0;
    }
    if (legacyTarget_) text = SeparatorsAsLineEnds(text);
    lines_text_.clear();
    lines_.Add(text, lines_text_);
    if (last) lines_.Finish(lines_text_);
    if (!lines_text_.empty() || last) out.append(encoder_->Encode(lines_text_, last));
  }

  // The text with each separator the target lacks as a CR LF (a line end of its own), in a
  // reused buffer; the text itself when it has none.
  std::u16string_view SeparatorsAsLineEnds(std::u16string_view text) {
    const auto isBreak = [this](char16_t c) { return (c == 0x2028 || c == 0x2029) && IsSeparatorBreak(c); };
    size_t i = 0;
    while (i < text.size() && !isBreak(text[i])) ++i;
    if (i == text.size()) return text;
    separated_.assign(text.substr(0, i));
    for (; i < text.size(); ++i) {
      if (isBreak(text[i]))
        separated_ += u"\r\n";
      else
        separated_ += text[i];
    }
    return separated_;
  }

  unsigned source_;
  unsigned target_;
  bool legacyTarget_ = !IsUnicodeForm(target_);
  text::LineEndMode lineEnds_;
  std::optional<text::CodePageDecoder> decoder_;
  std::optional<text::CodePageEncoder> encoder_;
  LineEndNormalizer lines_;
  std::u16string lines_text_;  // reused: the normalised text of one slice
  std::u16string separated_;   // reused: a slice with its separators as line ends
  bool counting_;              // Unicode to a legacy page: replacements are counted
  Replacements current_, done_;
  std::uint64_t at_ = 0;      // source bytes of the characters counted so far
  char16_t pendingLead_ = 0;  // a high surrogate at a slice's end
};

// A fused conversion for this pair of pages, or nothing when only the generic path has one.
// Fast paths must give exactly the generic path's bytes and errors.
std::unique_ptr<StreamTranscoder::Path> MakeFastPath(unsigned source, unsigned target, text::LineEndMode lineEnds) {
  return MakeKernelPath(source, target, lineEnds);
}

}  // namespace

void LineEndNormalizer::Add(std::u16string_view text, std::u16string& out) {
  if (mode_ == text::LineEndMode::Keep) {
    out.append(text);
    return;
  }
  const std::u16string_view lineEnd = mode_ == text::LineEndMode::CrLf ? u"\r\n" : u"\n";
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
      out += lineEnd;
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
  if (any_ && !atLineEnd_) out += mode_ == text::LineEndMode::CrLf ? u"\r\n" : u"\n";
  *this = LineEndNormalizer(mode_);
}

StreamTranscoder::StreamTranscoder(unsigned sourceCodePage, unsigned targetCodePage, text::LineEndMode lineEnds)
    : source_(sourceCodePage), target_(targetCodePage) {
  path_ = MakeFastPath(sourceCodePage, targetCodePage, lineEnds);
  if (!path_) path_ = std::make_unique<GenericPath>(sourceCodePage, targetCodePage, lineEnds);
}

StreamTranscoder::~StreamTranscoder() = default;

InvalidTextError::InvalidTextError(std::uint64_t offset) : util::AppError(util::msg::kNoMapping), offset_(offset) {}

void StreamTranscoder::Convert(std::string_view in, std::string& out) {
  const size_t before = out.size();
  try {
    path_->Convert(in, out);
  } catch (const InvalidTextError&) {
    Reset();
    throw;
  } catch (const util::AppError& error) {
    const std::uint64_t at = bytesIn_;
    Reset();
    // The platform's decoder does not say where; its one strict form is UTF-8.
    if (source_ == 65001) throw InvalidTextError(at + FirstBadUtf8(in));
    throw;
  } catch (...) {
    Reset();
    throw;
  }
  bytesIn_ += in.size();
  bytesOut_ += out.size() - before;
}

void StreamTranscoder::Finish(std::string& out) {
  const size_t before = out.size();
  try {
    path_->Finish(out);
  } catch (const InvalidTextError&) {
    Reset();
    throw;
  } catch (const util::AppError&) {
    const std::uint64_t at = bytesIn_;
    Reset();
    if (source_ == 65001) throw InvalidTextError(at);  // a sequence cut by the end
    throw;
  } catch (...) {
    Reset();
    throw;
  }
  // Every character gives at least one byte, so bytes without output gave no character.
  const bool noCharacter = bytesIn_ > 0 && bytesOut_ + (out.size() - before) == 0;
  bytesIn_ = bytesOut_ = 0;
  replaced_ = path_->Replaced();
  if (noCharacter) throw InvalidTextError(0);
}

void StreamTranscoder::Reset() {
  path_->Reset();
  bytesIn_ = bytesOut_ = 0;
  replaced_ = Replacements();
}

}  // namespace codeshift
