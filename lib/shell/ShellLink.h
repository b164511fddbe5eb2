// Reading shell links: symbolic links and freedesktop .desktop links.
#pragma once

#include <string>
#include <string_view>

namespace util {

/// Reads the link `linkFile` and gives its target. A symbolic link yields its target made
/// absolute against the link's folder; a .desktop file of Type=Link yields its URL (a file://
/// URL as a local path, an smb:// URL as a //server/share path) and its Comment as the
/// description. Arguments and working folder stay empty on this system. All outputs are
/// emptied first; false when the file is missing or is no link. Never raises.
bool ResolveShellLink(std::u16string_view linkFile, std::u16string& target, std::u16string& arguments,
                      std::u16string& workDir, std::u16string& description);

}  // namespace util
