// The errors a conversion run raises besides the system's own: the stop a user asked for, and
// an error that names the file it ended the run on; and the texts of the run's own errors,
// each defined once.
#pragma once

#include "util/Errors.h"
#include "util/Messages.h"

#include <exception>
#include <string>
#include <utility>

namespace codeshift {

namespace msg {
using util::msg::Msg;
// The path follows as the "%s"; for the first and the last the system's text after them.
inline constexpr std::u16string_view kCannotOpenDirectory = Msg(u"Cannot open directory \"%s\".");
inline constexpr std::u16string_view kCannotFlush = Msg(u"Cannot flush the file system of \"%s\".");
inline constexpr std::u16string_view kAnotherRun =
    Msg(u"Another run is writing into \"%s\" - try again when it has ended.");
inline constexpr std::u16string_view kChangedWhileRead = Msg(u"File \"%s\" changed while it was read.");
// The pattern follows as the "%s".
inline constexpr std::u16string_view kInvalidPattern =
    Msg(u"Invalid file pattern \"%s\": patterns are file names or masks without a directory part (\"/\")");
// The folder follows as the "%s", then the system's text.
inline constexpr std::u16string_view kCannotCreateDirectory = Msg(u"Cannot create directory %s");
inline constexpr std::u16string_view kCannotReadStandardInput = Msg(u"Cannot read standard input.");
inline constexpr std::u16string_view kAutomaticOnlyToUnicode =
    Msg(u"The code page is found automatically only for a conversion to Unicode.");
}  // namespace msg

/// Thrown when a progress callback asks to stop; nothing of the file in progress was written.
struct RunCancelled : std::exception {
  const char* what() const noexcept override { return "run cancelled"; }
};

/// An error that ended a run while a file was converted: the error itself (its message, code
/// and path), and the file, so that a front end can name it.
class RunFileError : public util::AppError {
 public:
  RunFileError(const util::AppError& error, std::u16string fileName)
      : util::AppError(error), fileName_(std::move(fileName)) {}
  const std::u16string& FileName() const noexcept { return fileName_; }

 private:
  std::u16string fileName_;
};

}  // namespace codeshift
