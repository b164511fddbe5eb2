// The error the libraries and the engine raise. It says which message it is (its English
// text, which is also the key of its translation), the system's error code when a system
// call failed, and the file or folder it is about. The text is put together where it is
// shown, translated there: the layers below the translation cannot look texts up.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace util {

/// The translation of an English text (l10n::gettext where texts are shown).
using Translate = std::u16string (*)(std::u16string_view english);

/// A text before translation: its English form, with a "%s" or "%u" for each argument.
struct MessageText {
  std::u16string english;
  std::vector<std::u16string> args;

  /// The translated text (the English one when `translate` is null) with its placeholders
  /// filled in order, in one pass: an argument that holds "%s" stays as it is.
  std::u16string Text(Translate translate = nullptr) const;
};

class AppError : public std::system_error {
 public:
  /// A message with nothing to fill in; no system error.
  explicit AppError(std::u16string_view message);
  /// A message with its arguments; no system error.
  AppError(std::u16string_view message, std::vector<std::u16string> args);
  /// A failure about `path`, the message's first "%s" (`more` fills the ones after it);
  /// `error` is the errno of the failed system call (0 for none), whose text follows the
  /// message after a space.
  AppError(std::u16string_view message, std::u16string path, int error, std::vector<std::u16string> more = {});

  /// Adds a text shown after the rest as it stands (it brings its own leading space).
  AppError& Append(std::u16string_view english, std::vector<std::u16string> args = {});

  /// Which message it is: its English text with the placeholders unfilled.
  const std::u16string& Operation() const noexcept { return message_.english; }
  /// The file or folder the error is about; empty when there is none.
  const std::u16string& Path() const noexcept { return path_; }

  /// The text to show, translated by `translate`; the system's part as the system gives it.
  std::u16string Text(Translate translate) const;
  /// The English text.
  std::u16string message() const { return Text(nullptr); }
  /// The English text in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  MessageText message_;
  std::u16string path_;
  std::vector<MessageText> appended_;
  std::string what_;
};

}  // namespace util
