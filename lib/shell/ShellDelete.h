// Deleting folders: into the freedesktop Trash, permanently, and tree deletion with counts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace util {

/// Deletes the file or folder `path` (a trailing delimiter is allowed). With `allowUndo` it
/// is moved to the Trash, otherwise removed with everything below it. `wnd` (the owner
/// window) and `noErrorUi` are accepted for the callers' sake: nothing is shown here.
/// Returns 0 on success, else an errno-style code. Never raises.
int ShellDeleteItem(void* wnd, std::u16string_view path, bool allowUndo, bool noErrorUi);
/// The same deletion for callers of the older interface; `progressTitle` is not shown.
int ShellDeleteFiles(void* wnd, std::u16string_view path, std::u16string_view progressTitle, bool allowUndo,
                     bool noErrorUi);

/// Removes the contents of JoinPath(base, subDir) and that folder itself, unless it is the
/// top folder (empty subDir) and `deleteBase` is false. Subfolders go first; a symbolic link
/// to a folder is removed as a link and never followed; a folder that keeps an entry stays.
/// The counters are only incremented: removed folders (and folder links), deleted files,
/// failures. A missing folder counts nothing. Never raises.
void DeleteDirectoryTree(std::u16string_view base, std::u16string_view subDir, bool deleteBase, int& dirs, int& files,
                         int& errors);

/// The removal system calls, replaceable for tests. Each takes the native path and returns
/// 0 or an errno code.
struct RemovalCalls {
  std::function<int(const std::string&)> removeFile;
  std::function<int(const std::string&)> removeDir;
};
/// The calls in use; SetRemovalCalls({}) restores unlink/rmdir.
RemovalCalls& CurrentRemovalCalls();
void SetRemovalCalls(RemovalCalls calls);

}  // namespace util
