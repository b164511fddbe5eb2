// The translation instance: one language, catalogues on disk or built into the program,
// opened lazily per text domain and read from any thread.
#pragma once

#include "l10n/MoCatalogue.h"

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace l10n {

/// A catalogue that travels inside the executable: its path below the catalogue folder
/// ("de/LC_MESSAGES/default.mo") and its bytes, which live as long as the program.
struct BuiltInFile {
  std::string_view path;
  std::string_view bytes;
};

/// Told when a catalogue does not declare UTF-8 (title "Localization problem" and the
/// message); called without any lock held, on the thread whose lookup opened the domain.
using ProblemReporter = std::function<void(const std::u16string& title, const std::u16string& text)>;

class TGnuGettextInstance {
 public:
  /// folder: the catalogue folder on disk (native path, no trailing "/"); language: the
  /// language code. A catalogue file on disk takes the place of the built-in one of the
  /// same path.
  TGnuGettextInstance(std::string folder, std::span<const BuiltInFile> builtIns, std::string language,
                      ProblemReporter reporter);

  /// The translation of an English text in a domain; the text itself when there is none.
  /// CRs are removed from the key and a CR is put before every lone LF of the translation.
  std::u16string dgettext(std::string_view domain, std::u16string_view text);

  /// True when the domain has a usable catalogue for the language (opens it if needed).
  bool HasCatalogue(std::string_view domain);

  const std::string& Language() const { return language_; }
  const std::string& Folder() const { return folder_; }

 private:
  enum class State { Open, Missing, Off };
  struct Domain {
    State state = State::Missing;
    std::unique_ptr<MoCatalogue> catalogue;
  };

  /// Opens a domain under the exclusive lock; returns the problem text for the reporter,
  /// empty when there is nothing to report.
  std::u16string OpenDomain(std::string_view name, Domain& domain);
  /// The domain, opened on first use (the reporter is told outside the lock).
  const Domain& Settled(std::string_view name, std::shared_lock<std::shared_mutex>& lock);

  std::string folder_;
  std::vector<BuiltInFile> builtIns_;
  std::string language_;
  ProblemReporter reporter_;
  std::shared_mutex mutex_;
  std::map<std::string, Domain, std::less<>> domains_;
};

/// The catalogue folder of a program: "<prefix>/share/codeshift/locale" for an executable
/// installed in "<prefix>/bin", otherwise "locale" beside the executable.
std::string CatalogueFolder(std::string_view executablePath);

/// Inserts a CR before every LF that does not already follow one.
std::string WithCrLf(std::string_view text);

}  // namespace l10n
