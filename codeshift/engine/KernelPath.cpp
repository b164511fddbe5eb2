// The stream transcoder's fast paths over the platform's block kernels (see KernelPath.h).
#include "codeshift/engine/KernelPath.h"

#include "text/CodePages.h"
#include "text/SbcsTables.h"
#include "text/kernels/Transcode.h"
#include "util/Errors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace codeshift {
namespace {

// Input converted per kernel call: its output stays within the second-level cache on its way
// into the caller's buffer.
constexpr size_t kSlice = size_t{64} << 10;

std::optional<text::TextForm> FormOf(unsigned codePage) {
  switch (codePage) {
    case 65001: return text::TextForm::Utf8;
    case 1200: return text::TextForm::Utf16LE;
    case 1201: return text::TextForm::Utf16BE;
    default: return std::nullopt;
  }
}

class KernelPath final : public KernelConverter {
 public:
  enum class Kind { FromSbcs, ToSbcs, Unicode, FromLegacy };

  KernelPath(Kind kind, unsigned source, std::optional<text::TextForm> from, const text::SbcsTable* table,
             std::optional<text::TextForm> to, text::LineEndMode lineEnds)
      : kind_(kind), source_(source), from_(from.value_or(text::TextForm::Utf16LE)), table_(table),
        to_(to.value_or(text::TextForm::Utf8)), level_(util::ActiveSimdLevel()), lineEnds_(lineEnds) {
    scratch_.Reserve(text::KernelOutputBound(kSlice + 16));
    Reset();
  }

  Replacements Replaced() const override { return done_; }

  void Convert(std::string_view in, std::string& out) override {
    ToString sink{out, scratch_.data()};
    if (kind_ == Kind::FromLegacy) {
      while (!in.empty()) {
        const size_t n = std::min(kSlice, in.size());
        Units(decoder_->Decode(in.substr(0, n), false), false, sink);
        in.remove_prefix(n);
      }
      return;
    }
    Bytes(in, false, sink);
  }

  void Finish(std::string& out) override {
    ToString sink{out, scratch_.data()};
    if (kind_ == Kind::FromLegacy)
      Units(decoder_->Decode({}, true), true, sink);
    else
      Bytes({}, true, sink);
    EndText(sink);
  }

  size_t ConvertInto(std::string_view in, bool finish, char* out) override {
    if (kind_ == Kind::FromLegacy) throw std::logic_error("ConvertInto: a page decoded by ICU");
    ToBuffer sink{out};
    Bytes(in, false, sink);
    if (finish) {
      Bytes({}, true, sink);
      EndText(sink);
    }
    return sink.size;
  }

  void Reset() override {
    lines_ = text::LineEnds();
    lines_.mode = lineEnds_;
    carry_.clear();
    offset_ = 0;
    current_ = done_ = Replacements();
    if (kind_ == Kind::FromLegacy) {
      decoder_.reset();
      decoder_.emplace(source_);
    }
  }

 private:
  // Where the kernels write: the scratch buffer, appended to a string after each call, or
  // straight into a buffer of the caller's with room for all of it.
  struct ToString {
    std::string& out;
    char* scratch;
    char* Room() { return scratch; }
    void Wrote(size_t n) { out.append(scratch, n); }
  };
  struct ToBuffer {
    char* out;
    size_t size = 0;
    char* Room() { return out + size; }
    void Wrote(size_t n) { size += n; }
  };

  // The line end a last line lacks; then ready for the next text.
  template <class Sink>
  void EndText(Sink& sink) {
    char* tail = sink.Room();
    sink.Wrote(kind_ == Kind::ToSbcs ? text::FinishLines(lines_, *table_, tail) : text::FinishLines(lines_, to_, tail));
    const Replacements done = current_;
    Reset();
    done_ = done;
  }

  // One kernel call on at most kSlice bytes starting at text offset `at`; returns the bytes
  // it read.
  template <class Sink>
  size_t Run(std::string_view in, bool last, Sink& out, std::uint64_t at) {
    char* buffer = out.Room();
    text::BlockResult r;
    switch (kind_) {
      case Kind::FromSbcs: r = text::SbcsToUnicode(*table_, in, to_, lines_, buffer, level_); break;
      case Kind::ToSbcs: r = text::UnicodeToSbcs(from_, in, last, *table_, lines_, buffer, level_); break;
      case Kind::Unicode:
      case Kind::FromLegacy: r = text::UnicodeToUnicode(from_, in, last, to_, lines_, buffer, level_); break;
    }
    out.Wrote(r.written);
    if (lines_.replaced != current_.count) {
      if (current_.count == 0) current_.firstOffset = at + lines_.firstReplaced;
      current_.count = lines_.replaced;
    }
    if (!r.valid) throw InvalidTextError(at + r.read);
    return r.read;
  }

  // Converts the block, keeping the bytes of a character it cuts for the next one.
  template <class Sink>
  void Bytes(std::string_view in, bool last, Sink& out) {
    // offset_ counts the bytes read before the carried ones.
    if (!carry_.empty()) {
      // The character cut at the previous block's end, completed from this one's first bytes.
      const size_t take = std::min<size_t>(in.size(), 8);
      const std::string head = carry_ + std::string(in.substr(0, take));
      const size_t read = Run(head, last && take == in.size(), out, offset_);
      if (read < carry_.size()) {  // still incomplete: the block was shorter than the character
        offset_ += read;
        carry_ = head.substr(read);
        return;
      }
      offset_ += read;
      in.remove_prefix(read - carry_.size());
      carry_.clear();
    }
    while (!in.empty()) {
      const size_t n = std::min(kSlice, in.size());
      const size_t read = Run(in.substr(0, n), last && n == in.size(), out, offset_);
      offset_ += read;
      in.remove_prefix(read);
      if (read < n && n == in.size() + read) {
        carry_.assign(in);
        return;
      }
    }
  }

  // Text decoded by ICU, in the machine's UTF-16; a high surrogate at its end waits for its
  // low half.
  template <class Sink>
  void Units(std::u16string_view text, bool last, Sink& out) {
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    Bytes(bytes, last, out);
  }

  Kind kind_;
  unsigned source_;
  text::TextForm from_;
  const text::SbcsTable* table_;
  text::TextForm to_;
  util::SimdLevel level_;
  text::LineEndMode lineEnds_;
  text::LineEnds lines_;
  std::string carry_;         // bytes of a character cut by the end of the last block
  std::uint64_t offset_ = 0;  // input read by the kernels so far, of the text (or of its units)
  Replacements current_;      // of the text in progress
  Replacements done_;         // of the text finished last
  std::optional<text::CodePageDecoder> decoder_;
  text::ConversionBuffer<char> scratch_;
};

}  // namespace

size_t ConvertIntoBound(size_t size) {
  // Each kernel call may want KernelOutputBound of its slice; a carried character adds one
  // short call, and the end of the text a line end.
  return text::KernelOutputBound(size + 16) + 64 * (size / kSlice + 3) + 16;
}

std::unique_ptr<KernelConverter> MakeKernelPath(unsigned source, unsigned target, text::LineEndMode lineEnds) {
  const auto from = FormOf(source), to = FormOf(target);
  if (from && to) return std::make_unique<KernelPath>(KernelPath::Kind::Unicode, source, from, nullptr, to, lineEnds);
  if (from) {
    const text::SbcsTable* table = text::FindSbcsTable(target);
    if (table == nullptr) return nullptr;
    return std::make_unique<KernelPath>(KernelPath::Kind::ToSbcs, source, from, table, std::nullopt, lineEnds);
  }
  if (!to || !text::IsValidCodePage(source)) return nullptr;
  if (const text::SbcsTable* table = text::FindSbcsTable(source))
    return std::make_unique<KernelPath>(KernelPath::Kind::FromSbcs, source, std::nullopt, table, to, lineEnds);
  // ICU gives the machine's UTF-16, which the kernels read as UTF-16LE on this platform.
  static_assert(std::endian::native == std::endian::little);
  return std::make_unique<KernelPath>(KernelPath::Kind::FromLegacy, source, text::TextForm::Utf16LE, nullptr, to,
                                      lineEnds);
}

std::optional<LineCut> LineCutOf(unsigned source, unsigned target) {
  const auto from = FormOf(source), to = FormOf(target);
  const auto ofForm = [](text::TextForm form) {
    if (form == text::TextForm::Utf8) return LineCut{};
    return LineCut{0x0A, 2, form == text::TextForm::Utf16BE};
  };
  if (from) {
    if (!to && text::FindSbcsTable(target) == nullptr) return std::nullopt;
    return ofForm(*from);
  }
  if (!to || !text::IsValidCodePage(source)) return std::nullopt;
  const text::SbcsTable* table = text::FindSbcsTable(source);
  // A page where LF comes from more than one byte (or none) cannot be cut by its bytes.
  if (table == nullptr || !table->byteLineEnds) return std::nullopt;
  return LineCut{table->lfByte, 1, false};
}

size_t LastLineCut(const LineCut& cut, std::string_view text, size_t from, size_t to) {
  const char* base = text.data();
  size_t end = to;
  while (end > from) {
    const void* found = memrchr(base + from, cut.lf, end - from);
    if (found == nullptr) return from;
    const auto at = static_cast<size_t>(static_cast<const char*>(found) - base);
    if (cut.unit == 1) return at + 1;
    // UTF-16: the LF byte is the low byte of a unit 0x000A, at an even offset in LE (odd in BE).
    const size_t unitStart = cut.bigEndian ? at - 1 : at;
    const bool aligned = cut.bigEndian ? at > from && (at - from) % 2 == 1 : (at - from) % 2 == 0;
    if (aligned && unitStart + 2 <= to && base[cut.bigEndian ? at - 1 : at + 1] == '\0') return unitStart + 2;
    end = at;
  }
  return from;
}

}  // namespace codeshift
