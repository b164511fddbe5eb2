// The error type of the libraries and the engine (see Errors.h).
#include "util/Errors.h"

#include "util/Utf.h"

#include <utility>

namespace util {
namespace {

// An errno of 0 gives an empty error_code, which tests false in AppError::Text, so no system text
// is added.
std::error_code SystemError(int error) {
  return error != 0 ? std::error_code(error, std::generic_category()) : std::error_code();
}

}  // namespace

std::u16string MessageText::Text(Translate translate) const {
  const std::u16string text = translate ? translate(english) : english;
  std::u16string out;
  out.reserve(text.size());
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both "%s" and "%u" take the next argument, and a placeholder left over once the arguments
    // run out is copied as it stands: "%s: %u" with args {"a"} gives "a: %u".
    if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'u') && next < args.size()) {
      out += args[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

AppError::AppError(std::u16string_view message) : AppError(message, std::vector<std::u16string>{}) {}

AppError::AppError(std::u16string_view message, std::vector<std::u16string> args)
    : std::system_error(std::error_code()), message_{std::u16string(message), std::move(args)} {
  // what() is noexcept and returns a pointer, so the English UTF-8 text is built once here and
  // kept in what_.
  what_ = ToUtf8(Text(nullptr));
}

AppError::AppError(std::u16string_view message, std::u16string path, int error, std::vector<std::u16string> more)
    : std::system_error(SystemError(error)), message_{std::u16string(message), std::move(more)},
      path_(std::move(path)) {
  // The path goes in front so that it fills the first placeholder and `more` fills the ones after
  // it.
  message_.args.insert(message_.args.begin(), path_);
  what_ = ToUtf8(Text(nullptr));
}

AppError& AppError::Append(std::u16string_view english, std::vector<std::u16string> args) {
  appended_.push_back({std::u16string(english), std::move(args)});
  // The text is rebuilt so that what() also shows the appended part.
  what_ = ToUtf8(Text(nullptr));
  return *this;
}

std::u16string AppError::Text(Translate translate) const {
  std::u16string text = message_.Text(translate);
  // The system's text comes right after the main message and before any appended parts.
  if (code()) text += u" " + FromUtf8(code().message());
  for (const MessageText& part : appended_) text += part.Text(translate);
  return text;
}

}  // namespace util
