// The walk of a run's source tree (see TreeWalk.h).
#include "codeshift/engine/TreeWalk.h"

#include "fs/DirListing.h"
#include "fs/FileIO.h"
#include "util/FileUtils.h"

namespace codeshift {

void CollectFiles(const std::u16string& root, const std::u16string& relPath,
                  const std::u16string& pattern, bool subdirectories,
                  std::vector<std::u16string>& files, std::vector<UnreadableFolder>* unreadable) {
  const std::u16string dir = util::JoinPath(root, relPath);
  int error = 0;
  // One listing serves both the files and the subfolders.
  const std::vector<fs::DirEntry> entries = fs::ListDirectory(
      dir, u"*", subdirectories ? fs::ListFiles | fs::ListDirectories : fs::ListFiles, error);
  if (error != 0 && unreadable != nullptr) unreadable->push_back({dir.empty() ? u"." : dir, error});
  for (const fs::DirEntry& entry : entries) {
    if (entry.Kind == fs::EntryKind::File && fs::MatchesMask(pattern, entry.Name) &&
        util::IsRegularEntryName(entry.Name) && !fs::IsTemporaryFileName(entry.Name))
      files.push_back(util::ComposeFileName(dir, entry.Name, u""));
  }
  if (!subdirectories) return;
  for (const fs::DirEntry& entry : entries) {
    // A link to a directory is never followed: it could lead back up the tree.
    if (entry.Kind == fs::EntryKind::Directory && util::IsRegularEntryName(entry.Name))
      CollectFiles(root, util::JoinPath(relPath, entry.Name), pattern, subdirectories, files, unreadable);
  }
}

}  // namespace codeshift
