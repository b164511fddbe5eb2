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

/// Appends to `files`, for each of `patterns` in turn, every file below `root` that matches
/// it, depth first: in each directory its matching files (in listing order), then the
/// subtrees of its subdirectories when `subdirectories` is set. One walk serves all the
/// patterns; it is iterative, holds a few directory handles and memory linear in the depth,
/// so a tree of any depth works, and keeps of each listing only the matching names and the
/// folders. Links to directories are not followed, the safe writer's temporary files are
/// never listed. Each folder that cannot be listed is appended to `unreadable` when given.
void CollectFiles(const std::u16string& root, const std::vector<std::u16string>& patterns, bool subdirectories,
                  std::vector<std::u16string>& files, std::vector<UnreadableFolder>* unreadable = nullptr);

}  // namespace codeshift
