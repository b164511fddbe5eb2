// Recoding of one text file between a legacy code page and a Unicode form.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "codeshift/engine/TextEncoding.h"

namespace codeshift {

/// The "Direction" item index: 0 is "to Unicode"; any other index counts as "from Unicode".
enum class Direction { ToUnicode = 0, FromUnicode = 1 };

/// Receives each log line as it is produced.
using LogSink = std::function<void(const std::u16string& line)>;

struct ConvertOptions {
  Direction direction = Direction::ToUnicode;
  unsigned legacyCodePage = 1252;  ///< only the low 16 bits are used
  bool writeBom = true;
};

/// Recodes FileName into TargetDir (which the caller has created) under the same file name.
/// Returns false when the source file does not exist (a directory does not count); every
/// other failure is raised as util::AppError with the system's text.
bool ConvertFile(const std::u16string& fileName, const std::u16string& targetDir,
                 const TextEncoding& unicodeEncoding, const ConvertOptions& options,
                 const LogSink& log);

}  // namespace codeshift
