// A text encoding made from a code page number: its display name and its byte-order mark
// (preamble). The bytes themselves are converted by StreamTranscoder.
#pragma once

#include <string>

namespace codeshift {

/// Code pages of the three Unicode forms, indexed by the "Unicode format" item index:
/// 0 UTF-8, 1 UTF-16LE, 2 UTF-16BE.
inline constexpr unsigned UnicodeFormatCodePages[3] = {65001, 1200, 1201};

class TextEncoding {
 public:
  /// Throws util::AppError util::msg::kInvalidCodePage for a code page the system does not know.
  static TextEncoding Make(unsigned codePage);

  unsigned CodePage() const { return codePage_; }
  /// "number  (description)", e.g. "1200  (Unicode)"; empty when the system gives none.
  const std::u16string& DisplayName() const { return displayName_; }
  /// The byte-order mark: EF BB BF, FF FE, FE FF, or empty for legacy pages.
  const std::string& Preamble() const { return preamble_; }

 private:
  TextEncoding(unsigned codePage, std::u16string displayName, std::string preamble)
      : codePage_(codePage), displayName_(std::move(displayName)), preamble_(std::move(preamble)) {}

  unsigned codePage_;
  std::u16string displayName_;
  std::string preamble_;
};

}  // namespace codeshift
