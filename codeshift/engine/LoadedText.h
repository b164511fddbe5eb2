// A text file loaded whole and saved as CR LF-terminated lines in an encoding.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codeshift/engine/StreamTranscoder.h"
#include "codeshift/engine/TextEncoding.h"
#include "platform/FileIO.h"

namespace codeshift {

/// The file's bytes with the encoding they are read in. Decoding errors are raised when it is
/// loaded; the text itself is decoded piece by piece while saving, so that no file-sized
/// copy of it is made. U+0000 is ordinary text.
class LoadedText {
 public:
  explicit LoadedText(bool writeBom) : writeBom_(writeBom) {}

  /// Loads bytes to be decoded with `encoding`; its byte-order mark is skipped when the
  /// bytes begin with it. Throws "No mapping..." for bytes the encoding cannot decode.
  void Load(platform::FileBytes bytes, const TextEncoding& encoding);
  /// Loads with detection: EF BB BF is UTF-8, FF FE UTF-16LE, FE FF UTF-16BE (the mark is
  /// skipped); bytes without one of these marks are decoded with `unmarked`.
  void LoadDetecting(platform::FileBytes bytes, const TextEncoding& unmarked);
  /// Decodes the same bytes again with another encoding (as Load).
  void Reload(const TextEncoding& encoding);

  const TextEncoding& Encoding() const { return *encoding_; }
  /// True when the last LoadDetecting found a byte-order mark.
  bool HasMark() const { return hasMark_; }
  bool WriteBom() const { return writeBom_; }

  /// The whole decoded text.
  std::u16string Text() const;
  /// Writes the lines with CR LF after each, preceded by the encoding's preamble when
  /// Write-BOM is set, through a temporary file (platform::SafeFileWriter).
  void SaveToFile(const std::u16string& fileName) const { SaveToFile(fileName, *encoding_); }
  void SaveToFile(const std::u16string& fileName, const TextEncoding& encoding) const;

 private:
  void ForEachPiece(const std::function<void(std::u16string_view)>& sink) const;
  void CheckDecodable() const;

  platform::FileBytes file_;
  std::string_view bytes_;  // the file's bytes, byte-order mark included
  size_t textStart_ = 0;
  std::optional<TextEncoding> encoding_;
  bool hasMark_ = false;
  bool writeBom_;
};

/// The Unicode form whose byte-order mark begins the bytes (65001, 1200 or 1201), or 0.
unsigned MarkedCodePage(std::string_view bytes);

}  // namespace codeshift
