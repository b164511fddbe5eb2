// The walk of a run's source tree: the files that match the patterns, in the run's order.
#pragma once

#include "fs/FileIO.h"

#include <string>
#include <vector>

namespace codeshift {

/// A listed file as the walk found it (its own name, a link itself, not followed).
struct ListedStatus {
  fs::FileIdentity identity;  ///< zero when it could not be examined
  bool regular = false;
};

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
/// `statuses`, when given, gets each appended file's status, looked up from its folder's
/// handle while the walk has it open.
void CollectFiles(const std::u16string& root, const std::vector<std::u16string>& patterns, bool subdirectories,
                  std::vector<std::u16string>& files, std::vector<UnreadableFolder>* unreadable = nullptr,
                  std::vector<ListedStatus>* statuses = nullptr);

}  // namespace codeshift
