// The walk of a run's source tree: the files that match the patterns, in the run's order.
#pragma once

#include <string>
#include <vector>

namespace codeshift {

/// A folder of the walk that could not be listed, and the errno of the failure.
struct UnreadableFolder {
  std::u16string Path;
  int Error = 0;
};

/// Appends to `files` every file below root/relPath that matches `pattern`, depth first:
/// in each directory its matching files (in listing order), then the subtrees of its
/// subdirectories when `subdirectories` is set. Links to directories are not followed, the
/// safe writer's temporary files are never listed, and the tree may be of any depth. Each
/// folder that cannot be listed is appended to `unreadable` when it is given.
void CollectFiles(const std::u16string& root, const std::u16string& relPath,
                  const std::u16string& pattern, bool subdirectories,
                  std::vector<std::u16string>& files,
                  std::vector<UnreadableFolder>* unreadable = nullptr);

}  // namespace codeshift
