// Directory existence test and creation of a directory with all its missing parents.
#pragma once

#include <string_view>

namespace fs {

/// True when `path` names a directory (a symbolic link to one counts).
bool DirectoryExists(std::u16string_view path);

/// Creates `path` together with every missing parent. True when the directory exists
/// afterwards, false when it cannot be made (a parent that is a file, no permission), with
/// errno telling why (ENOTDIR for a file in the way).
/// Throws util::AppError util::msg::kCannotCreateDirectory for an empty path.
bool ForceDirectories(std::u16string_view path);

/// Creates the folders of `relative` below `root` (resolved as named) that are missing,
/// without following any link below the root: a link on the way is not a folder to write
/// into. Returns 0, or the errno of the failure (ELOOP for a link on the way). `made`, when
/// given, tells whether this call made the last folder itself (so it held nothing then).
int ForceDirectoriesBeneath(std::u16string_view root, std::u16string_view relative, bool* made = nullptr);

}  // namespace fs
