// Directory existence test and creation of a directory with all its missing parents.
#pragma once

#include <string_view>

namespace fs {

/// True when `path` names a directory (a symbolic link to one counts).
bool DirectoryExists(std::u16string_view path);

/// Creates `path` together with every missing parent. True when the directory exists
/// afterwards, false when it cannot be made (a parent that is a file, no permission).
/// Throws util::AppError("Unable to create directory") for an empty path.
bool ForceDirectories(std::u16string_view path);

}  // namespace fs
