// The translation instance (see GettextInstance.h).
#include "l10n/GettextInstance.h"

#include "util/Utf.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace l10n {
namespace {

// A larger file is no catalogue of ours; it is not read into memory.
constexpr std::uintmax_t MaxCatalogueSize = 64u << 20;

// Only ASCII A-Z fold to lowercase. Other bytes must match exactly, and strings of different
// lengths never match.
bool SamePathNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A language code names one folder below the catalogue folder, never a way out of it.
bool UsableAsFolderName(std::string_view language) {
  // The two-character view holds both '/' and NUL, so either one is rejected. A plain "\0" literal
  // would give an empty set.
  return !language.empty() && language != "." && language != ".." &&
         language.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The buffer is sized from file_size, and the read must fill all of it. A file that shrank in
// between, fails to read, or is over 64 MiB yields nullopt.
std::optional<std::string> ReadCatalogueFile(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > MaxCatalogueSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return std::nullopt;
  return bytes;
}

// Errors such as missing permission make is_regular_file report false instead of throwing, and the
// lookup then falls back to the built-in files.
bool IsFileOnDisk(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

TGnuGettextInstance::TGnuGettextInstance(std::string folder, std::span<const BuiltInFile> builtIns,
                                         std::string language, ProblemReporter reporter)
    : folder_(std::move(folder)), builtIns_(builtIns.begin(), builtIns.end()), language_(std::move(language)),
      reporter_(std::move(reporter)) {}

// Tries language_ and then its first two letters: "de_AT" looks for de_AT/LC_MESSAGES/<name>.mo,
// then de/LC_MESSAGES/<name>.mo. Each candidate is looked up on disk under folder_ first, then
// among builtIns_ without regard to case. A problem text is returned only for a catalogue lacking
// the UTF-8 declaration.
std::u16string TGnuGettextInstance::OpenDomain(std::string_view name, Domain& domain) {
  domain = Domain{};
  if (!UsableAsFolderName(language_)) return {};
  const std::string tail = "/LC_MESSAGES/" + std::string(name) + ".mo";
  std::vector<std::string> candidates{language_ + tail};
  // The size check keeps a two-letter code from being tried twice.
  if (language_.size() > 2 && UsableAsFolderName(language_.substr(0, 2)))
    candidates.push_back(language_.substr(0, 2) + tail);

  for (const std::string& relative : candidates) {
    const std::string diskPath = folder_ + "/" + relative;
    std::optional<std::string> bytes;
    // A disk file that cannot be read does not fall back to the built-in copy. Its empty bytes
    // make the parse step return with the domain left default-constructed.
    if (IsFileOnDisk(diskPath)) {
      bytes = ReadCatalogueFile(diskPath);
    } else {
      for (const BuiltInFile& file : builtIns_)
        if (SamePathNoCase(file.path, relative)) {
          bytes = std::string(file.bytes);
          break;
        }
      // With no built-in match either, the next candidate is tried.
      if (!bytes) continue;
    }
    // The first catalogue found is the domain's, usable or not.
    std::optional<MoCatalogue> catalogue = bytes ? MoCatalogue::Parse(*bytes) : std::nullopt;
    if (!catalogue) return {};
    if (!DeclaresUtf8(catalogue->Header())) {
      domain.state = State::Off;
      return u"The translation for the language code " + util::FromUtf8(language_) + u" (in " +
             util::FromUtf8(diskPath) +
             u") does not have charset=utf-8 in its Content-Type. Translations are turned off.";
    }
    domain.catalogue = std::make_unique<MoCatalogue>(std::move(*catalogue));
    domain.state = State::Open;
    return {};
  }
  return {};
}

// Called with the shared lock held, it returns a known domain at once. Otherwise it switches to an
// exclusive lock and checks again, since another thread may have opened the domain in between.
// Only the thread that inserts it reports its problem. The caller's shared lock is held again on
// return.
const TGnuGettextInstance::Domain& TGnuGettextInstance::Settled(std::string_view name,
                                                                std::shared_lock<std::shared_mutex>& lock) {
  if (const auto it = domains_.find(name); it != domains_.end()) return it->second;
  lock.unlock();
  std::u16string problem;
  {
    std::unique_lock exclusive(mutex_);
    if (domains_.find(name) == domains_.end()) {
      Domain domain;
      problem = OpenDomain(name, domain);
      domains_.emplace(std::string(name), std::move(domain));
    }
  }
  // The domain is settled before anyone is told, so lookups made while a message box
  // shows (its own painting, other threads) neither wait nor report twice.
  if (!problem.empty() && reporter_) reporter_(u"Localization problem", problem);
  lock.lock();
  return domains_.find(name)->second;
}

std::u16string TGnuGettextInstance::dgettext(std::string_view domain, std::u16string_view text) {
  if (text.empty()) return {};
  // The shared lock lets lookups of settled domains run in parallel.
  std::shared_lock lock(mutex_);
  const Domain& d = Settled(domain, lock);
  if (d.state != State::Open) return std::u16string(text);
  std::string key = util::ToUtf8(text);
  // Keys are matched without carriage returns, so "a\r\nb" looks up "a\nb". WithCrLf restores them
  // in the result.
  std::erase(key, '\r');
  const std::optional<std::string_view> found = d.catalogue->Find(key);
  // An empty translation (msgfmt never writes one) would blank the text out.
  if (!found || found->empty()) return std::u16string(text);
  return util::FromUtf8(WithCrLf(*found));
}

bool TGnuGettextInstance::HasCatalogue(std::string_view domain) {
  std::shared_lock lock(mutex_);
  return Settled(domain, lock).state == State::Open;
}

// For example, /opt/x/bin/app gives /opt/x/share/codeshift/locale, and /opt/x/app gives
// /opt/x/locale.
std::string CatalogueFolder(std::string_view executablePath) {
  const std::filesystem::path dir = std::filesystem::path(executablePath).parent_path();
  if (dir.filename() == "bin") return (dir.parent_path() / "share" / "codeshift" / "locale").string();
  return (dir / "locale").string();
}

// Puts \r before each \n not already preceded by one, so "a\nb\r\nc" becomes "a\r\nb\r\nc". The
// reserve leaves room for eight inserts before the string grows.
std::string WithCrLf(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The i == 0 test keeps text[i - 1] from reading before the start.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
    result += text[i];
  }
  return result;
}

}  // namespace l10n
