// Special folders of the user and the program, on the freedesktop (XDG) folders.
#pragma once

#include <string>

namespace util {

// Special-folder identifiers of the system (the values the programs store and pass around).
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_PROGRAM_FILES = 38;

/// The folder's path without a trailing delimiter; empty when it cannot be named
/// (an unknown identifier, or no home folder). Never raises.
std::u16string ShellFolderPath(int csidl);
/// The user's documents folder: XDG DOCUMENTS, else $HOME.
std::u16string PersonalFolder();
/// The per-user application-data folder: $XDG_CONFIG_HOME, else $HOME/.config.
std::u16string AppDataFolder();

}  // namespace util
