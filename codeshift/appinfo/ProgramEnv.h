// The recoder's place and identity: where the running program lies, where its settings file
// is kept, and the version, build date and copyright texts it reports.
#pragma once

#include "fs/RunningExecutable.h"

#include <string>
#include <string_view>

namespace codeshift {

/// The program's version strings (compiled in; Linux executables carry no version resource).
struct TFileVersionInfo {
  std::u16string Company;
  std::u16string Description;
  std::u16string Version;
  std::u16string InternalName;
  std::u16string Copyright;
  std::u16string Comments;  ///< after ProgramVersion: the version text, e.g. "Version 1.1.0"
};

using fs::RunningExecutable;

/// Sets ProgramDirectory and ProgramName from an executable's full name and empties
/// SettingsSubfolder. Start-up calls it once for the running program; the values are used
/// from the running executable when nobody called it before their first use.
void InitProgramEnvironment(std::u16string_view executablePath);
void InitProgramEnvironment();

/// The executable's folder, ending in a delimiter.
const std::u16string& ProgramDirectory();
/// The executable's file name without folder and extension ("codeshift").
const std::u16string& ProgramName();
/// The settings' sub-folder of the application-data folder: empty, so the settings file
/// lies in that folder itself.
const std::u16string& SettingsSubfolder();
/// Filled by ProgramVersion.
const TFileVersionInfo& VersionInfo();

/// The folder for the settings file: the application-data folder with a trailing delimiter
/// followed by subFolder; ProgramDirectory when that folder cannot be named or (with
/// create) cannot be created with its parents.
std::u16string SettingsFolder(std::u16string_view subFolder, bool create);

struct TProgramPaths {
  std::u16string AppPath;   ///< SettingsFolder(SettingsSubfolder(), create)
  std::u16string UserPath;  ///< the documents folder with a trailing delimiter
  std::u16string ProgPath;  ///< the program-files folder with a trailing delimiter
};
TProgramPaths InitProgramPaths(bool create);

/// The settings file: ComposeFileName(appPath, ProgramName(), "ini") - no ".ini" is added
/// when the program name already holds a dot.
std::u16string SettingsFileName(std::u16string_view appPath);

/// Clears info, then fills it with the compiled-in version strings when fileName is the
/// running executable and returns true; false (info left empty) for any other file.
bool ReadFileVersionInfo(std::u16string_view fileName, TFileVersionInfo& info);

/// "Version" and the first `components` dot-separated parts of VersionInfo().Version.
std::u16string VersionText(int components);
/// The same for a given version string.
std::u16string VersionText(std::u16string_view version, int components);

struct TProgramVersion {
  std::u16string Name;       ///< InternalName + " (" + version text + ")"
  std::u16string BuildDate;  ///< the executable's modification date, system short format
};
/// Fills VersionInfo from the running executable (title, defaultVersion and
/// defaultCopyright stand in for what cannot be read) and gives the version name and date.
TProgramVersion ProgramVersion(std::u16string_view title, std::u16string_view defaultVersion,
                               std::u16string_view defaultCopyright, int components);
/// The same for a given executable file.
TProgramVersion ProgramVersion(std::u16string_view executable, std::u16string_view title,
                               std::u16string_view defaultVersion, std::u16string_view defaultCopyright,
                               int components);

/// The build's copyright notice and contact address.
std::u16string ProgramCopyright();
std::u16string ProgramContact();

}  // namespace codeshift
