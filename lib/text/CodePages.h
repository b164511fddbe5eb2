// The system's code page services: the table of supported Windows code pages and the
// conversion of bytes to UTF-16 text and back (the multi-byte pages on ICU).
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct UConverter;
struct USet;

namespace text {

struct CodePageInfo {
  unsigned Number;          ///< Windows code page identifier, e.g. 1252
  const char* IcuName;      ///< ICU converter name
  const char* Description;  ///< e.g. "ANSI - Latin I"
};

/// Every supported code page, ascending by number.
std::span<const CodePageInfo> SupportedCodePages();
/// The table entry of the code page, or nullptr when it is not in the table.
const CodePageInfo* FindCodePage(unsigned codePage);
/// True when the number is in the table and ICU opens its converter.
bool IsValidCodePage(unsigned codePage);
/// The system name "number  (description)", e.g. "1252  (ANSI - Latin I)"; empty when unknown.
std::u16string CodePageSystemName(unsigned codePage);

/// Decodes bytes of the code page. Legacy pages never fail (invalid bytes become U+FFFD);
/// UTF-8 (65001) is strict. Throws util::AppError: util::msg::kInvalidCodePage for an unknown
/// number, util::msg::kNoMapping for undecodable UTF-8.
std::u16string BytesToText(unsigned codePage, std::string_view bytes);
/// Encodes text into the code page; never fails for a valid page (best fit, else '?').
/// Throws util::AppError util::msg::kInvalidCodePage for an unknown number.
std::string TextToBytes(unsigned codePage, std::u16string_view text);

/// A buffer that grows without initialising its elements (a conversion writes them all).
template <typename T>
class ConversionBuffer {
 public:
  T* data() { return data_.get(); }
  size_t capacity() const { return capacity_; }
  /// Makes room for `size` elements, keeping the first `keep`.
  void Reserve(size_t size, size_t keep = 0) {
    if (size <= capacity_) return;
    std::unique_ptr<T[]> grown(new T[size]);
    std::copy(data_.get(), data_.get() + keep, grown.get());
    data_ = std::move(grown);
    capacity_ = size;
  }

 private:
  std::unique_ptr<T[]> data_;
  size_t capacity_ = 0;
};

/// Decodes bytes of one code page piece by piece, keeping the state of a multi-byte sequence
/// or a shift state that spans two pieces, so that large inputs need no file-sized copy.
class CodePageDecoder {
 public:
  /// Throws util::AppError util::msg::kInvalidCodePage for an unknown number.
  explicit CodePageDecoder(unsigned codePage);
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  /// The text of the next piece, valid until the next call. `last` ends the input: an
  /// incomplete sequence at its end is then invalid (U+FFFD, or the UTF-8 error; an odd byte
  /// of a UTF-16 form is dropped). Throws the UTF-8 error like BytesToText.
  std::u16string_view Decode(std::string_view bytes, bool last);
  /// Appends the text of the next piece to `out`.
  void Decode(std::string_view bytes, bool last, std::u16string& out) { out.append(Decode(bytes, last)); }

 private:
  std::u16string_view DecodeUtf8(std::string_view bytes, bool last);

  unsigned codePage_;
  UConverter* cnv_ = nullptr;  // only for pages that convert through ICU
  const void* traits_ = nullptr;
  int pendingByte_ = -1;      // the first byte of a UTF-16 unit split between two pieces
  char pendingUtf8_[4] = {};  // the start of a UTF-8 sequence split between two pieces
  size_t pendingUtf8Count_ = 0;
  ConversionBuffer<char16_t> buffer_;
};

/// Encodes text into one code page piece by piece (a surrogate pair or a shift state may
/// span two pieces).
class CodePageEncoder {
 public:
  /// Throws util::AppError util::msg::kInvalidCodePage for an unknown number.
  explicit CodePageEncoder(unsigned codePage);
  ~CodePageEncoder();
  CodePageEncoder(const CodePageEncoder&) = delete;
  CodePageEncoder& operator=(const CodePageEncoder&) = delete;

  /// The bytes of the next piece, valid until the next call; `last` ends the text (a shift
  /// state is closed, a lone high surrogate at the end is substituted).
  std::string_view Encode(std::u16string_view text, bool last);
  /// Appends the bytes of the next piece to `out`.
  void Encode(std::u16string_view text, bool last, std::string& out) { out.append(Encode(text, last)); }
  /// True when the page writes the character as bytes of its own, which read back as the
  /// character (not a best fit, not the page's "?"). Every character for a Unicode form.
  bool HasOwnBytes(char32_t c);

 private:
  std::string_view EncodeUtf8(std::u16string_view text, bool last);
  std::string_view EncodeSbcs(std::u16string_view text, bool last);
  std::u16string_view WithoutPrivateUseFallbacks(std::u16string_view text);

  unsigned codePage_;
  UConverter* cnv_ = nullptr;
  const void* traits_ = nullptr;
  USet* roundTrip_ = nullptr;  // the characters with bytes of their own; made when first asked
  char16_t pendingHigh_ = 0;   // a high surrogate whose low half comes with the next piece
  std::u16string scratch_;     // input with control characters remapped for ICU's PC tables
  ConversionBuffer<char> buffer_;
};

/// The Windows ANSI code page of the user's language (LC_ALL, LC_CTYPE, LANG); never 65001.
unsigned DefaultAnsiCodePage();
/// The ANSI code page for a locale name such as "de_DE.UTF-8", "ru_RU", "zh_TW" or "C".
unsigned AnsiCodePageForLocale(std::string_view locale);

}  // namespace text
