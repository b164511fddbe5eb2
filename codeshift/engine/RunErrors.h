// The errors a conversion run raises besides the system's own: the stop a user asked for, and
// an error that names the file it ended the run on.
#pragma once

#include "util/Errors.h"

#include <exception>
#include <string>
#include <utility>

namespace codeshift {

/// Thrown when a progress callback asks to stop; nothing of the file in progress was written.
struct RunCancelled : std::exception {
  const char* what() const noexcept override { return "run cancelled"; }
};

/// An error that ended a run while a file was converted: the error's own message, and the
/// file, so that a front end can name it (the window shows the message as it stands).
class RunFileError : public util::AppError {
 public:
  RunFileError(const util::AppError& error, std::u16string fileName)
      : util::AppError(error.message()), fileName_(std::move(fileName)) {}
  const std::u16string& FileName() const noexcept { return fileName_; }

 private:
  std::u16string fileName_;
};

}  // namespace codeshift
