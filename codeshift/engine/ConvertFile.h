// Recoding of one text file between a legacy code page and a Unicode form.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "codeshift/engine/TextEncoding.h"

namespace codeshift {

/// The "Direction" item index: 0 is "to Unicode"; any other index counts as "from Unicode".
enum class Direction { ToUnicode = 0, FromUnicode = 1 };

/// Receives each log line as it is produced.
using LogSink = std::function<void(const std::u16string& line)>;

/// Called after each block of a file is read, with the bytes read so far and the file's
/// size; returning false cancels the file: ConvertFile then throws RunCancelled.
using BlockProgress = std::function<bool(std::uint64_t bytesDone, std::uint64_t bytesTotal)>;

/// Thrown when a BlockProgress callback asks to stop; nothing of the file was written.
struct RunCancelled {};

struct ConvertOptions {
  Direction direction = Direction::ToUnicode;
  unsigned legacyCodePage = 1252;  ///< only the low 16 bits are used
  bool writeBom = true;
  BlockProgress progress;  ///< may be empty
};

/// Recodes FileName into TargetDir (which the caller has created) under the same file name.
/// Returns false when the source file does not exist (a directory does not count); every
/// other failure is raised as util::AppError with the system's text.
bool ConvertFile(const std::u16string& fileName, const std::u16string& targetDir,
                 const TextEncoding& unicodeEncoding, const ConvertOptions& options,
                 const LogSink& log);

}  // namespace codeshift
