// The one translation instance of the program and the lookups through it.
#include "l10n/Translate.h"

#include "l10n/Language.h"
#include "util/Utf.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace l10n {
namespace {

// Writes "title: text" as a single line to standard error and flushes it at once.
void ReportOnStandardError(const std::u16string& title, const std::u16string& text) {
  const std::string line = util::ToUtf8(title) + ": " + util::ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// One mutex guards both the current instance and the reporter handed to the next one.
struct Global {
  std::mutex mutex;
  std::shared_ptr<TGnuGettextInstance> instance;
  ProblemReporter reporter = ReportOnStandardError;
};

// A function-local static, constructed on first use whichever translation call comes first.
Global& State() {
  static Global global;
  return global;
}

// Copies the shared pointer under the lock and releases the lock before the lookup. The lookup
// keeps its instance alive even if StopTranslation or a new start replaces it meanwhile.
std::shared_ptr<TGnuGettextInstance> Instance() {
  Global& g = State();
  std::lock_guard lock(g.mutex);
  return g.instance;
}

}  // namespace

std::u16string gettext(std::u16string_view text) { return dgettext("default", text); }

std::u16string dgettext(std::string_view domain, std::u16string_view text) {
  const std::shared_ptr<TGnuGettextInstance> instance = Instance();
  // With no instance started, the text is returned unchanged.
  return instance ? instance->dgettext(domain, text) : std::u16string(text);
}

void StartTranslation(std::string_view executablePath, std::span<const BuiltInFile> builtIns) {
  StartTranslation(CatalogueFolder(executablePath), builtIns, ChooseLanguage(LanguageSourcesFromEnvironment()));
}

void StartTranslation(std::string folder, std::span<const BuiltInFile> builtIns, std::string language) {
  Global& g = State();
  std::lock_guard lock(g.mutex);
  // The current reporter is copied into the new instance here, so a later SetProblemReporter does
  // not reach it.
  g.instance = std::make_shared<TGnuGettextInstance>(std::move(folder), builtIns, std::move(language), g.reporter);
}

void StopTranslation() {
  Global& g = State();
  std::lock_guard lock(g.mutex);
  g.instance.reset();
}

std::string CurrentLanguage() {
  const std::shared_ptr<TGnuGettextInstance> instance = Instance();
  return instance ? instance->Language() : "C";
}

bool HasCatalogue(std::string_view domain) {
  const std::shared_ptr<TGnuGettextInstance> instance = Instance();
  return instance && instance->HasCatalogue(domain);
}

void SetProblemReporter(ProblemReporter reporter) {
  Global& g = State();
  std::lock_guard lock(g.mutex);
  // An empty function restores the standard-error reporter, so the stored reporter is never empty.
  g.reporter = reporter ? std::move(reporter) : ProblemReporter(ReportOnStandardError);
}

}  // namespace l10n
