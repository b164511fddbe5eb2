// Program environment, settings folder and version texts of the recoder.
#include "codeshift/appinfo/ProgramEnv.h"

#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "shell/ShellFolders.h"
#include "util/FileUtils.h"
#include "util/Utf.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// The version strings come from the build (see codeshift/appinfo/CMakeLists.txt).
#ifndef CS_VERSION
#error "CS_VERSION must be defined by the build"
#endif

namespace codeshift {
namespace {

// The program's identity, filled on demand: `set` records that InitProgramEnvironment ran, so the
// folder and name are derived once per call rather than on every read. `versionInfo` is not
// touched by InitProgramEnvironment; only ProgramVersion writes it.
struct Environment {
  bool set = false;
  std::u16string directory;
  std::u16string name;
  std::u16string subfolder;
  TFileVersionInfo versionInfo;
};

// A function-local static, built on first use, so every accessor and both InitProgramEnvironment
// overloads share this one instance.
Environment& Env() {
  static Environment env;
  return env;
}

// Derives the values from the running executable the first time one is read without an earlier
// InitProgramEnvironment call. VersionInfo reads Env() directly and so never triggers this.
const Environment& InitialisedEnv() {
  if (!Env().set) InitProgramEnvironment();
  return Env();
}

// The path with a delimiter at its end; an empty path becomes the lone delimiter.
std::u16string IncludeTrailingDelimiter(std::u16string path) {
  if (path.empty() || path.back() != util::PathDelim) path.push_back(util::PathDelim);
  return path;
}

// Compares device and inode numbers, so two spellings of one file (a symbolic link, a relative
// path) count as the same. It is false when either file cannot be examined.
bool SameFile(std::u16string_view a, std::u16string_view b) {
  struct stat sa {
  }, sb{};
  return ::stat(fs::ToNativePath(a).c_str(), &sa) == 0 && ::stat(fs::ToNativePath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The file's last-modification date in the user's short date format; empty when the file
// cannot be examined.
std::u16string FileDate(std::u16string_view fileName) {
  struct stat st {};
  if (::stat(fs::ToNativePath(fileName).c_str(), &st) != 0) return {};
  // The date is taken after conversion to local time, so a file written shortly before midnight
  // UTC shows the local calendar day.
  const QDate date = QDateTime::fromSecsSinceEpoch(st.st_mtime).toLocalTime().date();
  return QLocale::system().toString(date, QLocale::ShortFormat).toStdU16String();
}

}  // namespace

void InitProgramEnvironment(std::u16string_view executablePath) {
  Environment& env = Env();
  // Splits at the last delimiter. For example, "/opt/tools/a.b.exe" gives the directory
  // "/opt/tools/" and the remainder "a.b.exe". Without a delimiter, the directory is empty and the
  // whole string is the name.
  const size_t slash = executablePath.rfind(util::PathDelim);
  const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
  env.directory = std::u16string(executablePath.substr(0, nameStart));
  // The name without its extension: everything from the last dot of the file name on.
  std::u16string_view name = executablePath.substr(nameStart);
  // Only the file-name part is searched, so a dot in a folder name such as "/opt/v1.2/tool" is
  // ignored. For "a.b.exe", the last dot cuts the name to "a.b".
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  env.name = std::u16string(name);
  // Each initialisation empties the subfolder, so the settings file lies directly in the
  // application-data folder.
  env.subfolder.clear();
  env.set = true;
}

void InitProgramEnvironment() { InitProgramEnvironment(RunningExecutable()); }

const std::u16string& ProgramDirectory() { return InitialisedEnv().directory; }
const std::u16string& ProgramName() { return InitialisedEnv().name; }
const std::u16string& SettingsSubfolder() { return InitialisedEnv().subfolder; }
const TFileVersionInfo& VersionInfo() { return Env().versionInfo; }

std::u16string SettingsFolder(std::u16string_view subFolder, bool create) {
  const std::u16string appData = util::AppDataFolder();
  // When no application-data folder can be named, the program's own folder is used instead; with
  // `create` false the returned path is not checked at all.
  if (appData.empty()) return ProgramDirectory();
  std::u16string path = IncludeTrailingDelimiter(appData) + std::u16string(subFolder);
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(fs::ToNativePath(path), ec);
    // create_directories reports no error when the folder already exists, so the is_directory test
    // is what confirms a usable folder. A regular file in the way falls back to ProgramDirectory.
    if (ec || !std::filesystem::is_directory(fs::ToNativePath(path), ec)) return ProgramDirectory();
  }
  return path;
}

TProgramPaths InitProgramPaths(bool create) {
  TProgramPaths paths;
  paths.AppPath = SettingsFolder(SettingsSubfolder(), create);
  paths.UserPath = IncludeTrailingDelimiter(util::PersonalFolder());
  paths.ProgPath = IncludeTrailingDelimiter(util::ShellFolderPath(util::CSIDL_PROGRAM_FILES));
  return paths;
}

std::u16string SettingsFileName(std::u16string_view appPath) {
  return util::ComposeFileName(appPath, ProgramName(), u"ini");
}

bool ReadFileVersionInfo(std::u16string_view fileName, TFileVersionInfo& info) {
  // The fields are cleared before the file is examined: a file without version strings
  // leaves none of an earlier reading behind.
  info = TFileVersionInfo{};
  const std::u16string running = RunningExecutable();
  // Only the running executable carries the compiled-in strings; any other file returns false with
  // `info` already cleared.
  if (running.empty() || !SameFile(fileName, running)) return false;
  info.Company = util::FromUtf8(CS_COMPANY);
  info.Description = util::FromUtf8(CS_DESCRIPTION);
  info.Version = util::FromUtf8(CS_VERSION);
  info.InternalName = util::FromUtf8(CS_INTERNAL_NAME);
  info.Copyright = util::FromUtf8(CS_COPYRIGHT);
  info.Comments = util::FromUtf8(CS_COMMENTS);
  return true;
}

std::u16string VersionText(std::u16string_view version, int components) {
  std::u16string_view text = version;
  for (int i = components; i < 4; ++i) {
    const size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos) break;
    text = text.substr(0, dot);
  }
  return l10n::gettext(u"Version") + u" " + std::u16string(text);
}

std::u16string VersionText(int components) { return VersionText(VersionInfo().Version, components); }

TProgramVersion ProgramVersion(std::u16string_view executable, std::u16string_view title,
                               std::u16string_view defaultVersion, std::u16string_view defaultCopyright,
                               int components) {
  // Writes into the shared record, so VersionInfo() and VersionText(int) reflect this call
  // afterwards.
  TFileVersionInfo& info = Env().versionInfo;
  if (ReadFileVersionInfo(executable, info)) {
    if (info.InternalName.empty()) info.InternalName = std::u16string(title);
  } else {
    // The title and defaults stand in for what could not be read; Company and Description stay as
    // ReadFileVersionInfo cleared them.
    info.InternalName = std::u16string(title);
    info.Version = std::u16string(defaultVersion);
    info.Copyright = std::u16string(defaultCopyright);
  }
  info.Comments = VersionText(components);
  return TProgramVersion{info.InternalName + u" (" + info.Comments + u")", FileDate(executable)};
}

TProgramVersion ProgramVersion(std::u16string_view title, std::u16string_view defaultVersion,
                               std::u16string_view defaultCopyright, int components) {
  return ProgramVersion(RunningExecutable(), title, defaultVersion, defaultCopyright, components);
}

std::u16string ProgramCopyright() { return util::FromUtf8(CS_COPYRIGHT); }
std::u16string ProgramContact() { return util::FromUtf8(CS_CONTACT); }

}  // namespace codeshift
