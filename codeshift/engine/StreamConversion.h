// One file converted to a stream (the command line's filter form), with the options, the
// kernels, the detection and the errors of a run.
#pragma once

#include "codeshift/engine/ConversionRun.h"
#include "codeshift/engine/Recoder.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace codeshift {

/// The recoder's options from a run's settings: direction, pages, marks and what to do with
/// characters and line ends. The roots, the progress and the guard of the sources are the
/// run's own.
ConvertOptions ConvertOptionsFor(const RunSettings& settings);

/// Receives the converted bytes in order; false stops the copy (the output cannot be written).
using ByteSink = std::function<bool(std::string_view bytes)>;

struct StreamResult {
  FileOutcome Outcome = FileOutcome::Missing;
  FileReport Report;
  /// What the recoder logged about the file, its "=> File:" line and the announcement of a
  /// legacy target left out: why a file was not converted, or the characters it replaced.
  std::vector<std::u16string> Log;
};

/// Converts `fileName` (or, without one, everything read from `inputFd`) as a run would and
/// hands the bytes to `write` only once the whole file is converted, so that an error part
/// of the way gives no output at all. The text (and standard input, which can be read only
/// once) waits in temporary files in $TMPDIR (else /tmp) that have no name while in use, so
/// that nothing is left there however the process ends; standard input is read again
/// through /proc/self/fd. Errors are thrown as a run throws them
/// (util::AppError); a file that is missing or not a regular file comes back as Missing.
/// `threads`: as ConvertOptions::threads (a large file on that many threads, same result).
StreamResult ConvertToStream(const RunSettings& settings, const std::optional<std::u16string>& fileName, int inputFd,
                             const ByteSink& write, unsigned threads = 1);

}  // namespace codeshift
