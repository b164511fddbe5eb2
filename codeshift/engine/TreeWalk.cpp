// The walk of a run's source tree (see TreeWalk.h).
#include "codeshift/engine/TreeWalk.h"

#include "fs/DirListing.h"
#include "fs/FileIO.h"
#include "fs/NativePath.h"
#include "fs/PathAt.h"
#include "util/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace codeshift {
namespace {

// Directory handles kept for folders whose later subfolders are still to come; beyond that
// a folder is opened again from the root when its turn comes.
constexpr size_t kMaxHandles = 32;

struct Frame {
  size_t pathLength;                 // of the folder's path text in the walk's `path`
  std::vector<std::u16string> dirs;  // its subfolders
  size_t next = 0;                   // the next of them to walk
  int fd = -1;                       // its handle, or -1 when closed to save handles
};

}  // namespace

void CollectFiles(const std::u16string& root, const std::vector<std::u16string>& patterns, bool subdirectories,
                  std::vector<std::u16string>& files, std::vector<UnreadableFolder>* unreadable,
                  std::vector<ListedStatus>* statuses) {
  std::vector<std::vector<std::u16string>> matches(patterns.size());
  std::vector<std::vector<ListedStatus>> matchStatuses(statuses != nullptr ? patterns.size() : 0);
  const auto keep = [&patterns](std::u16string_view name) {
    if (!util::IsRegularEntryName(name) || fs::IsTemporaryFileName(name)) return false;
    for (const std::u16string& pattern : patterns)
      if (fs::MatchesMask(pattern, name)) return true;
    return false;
  };
  const auto report = [unreadable](const std::u16string& dir, int error) {
    if (unreadable != nullptr) unreadable->push_back({dir.empty() ? u"." : dir, error});
  };

  const std::string nativeRoot = root.empty() ? std::string(".") : fs::ToNativePath(root);
  int rootFd = -1;
  {
    const fs::PathAt at(nativeRoot);
    rootFd = at.error() != 0 ? -1 : openat(at.dir(), at.rest().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
      report(root, at.error() != 0 ? at.error() : errno);
      return;
    }
  }

  // Lists the folder open as `fd` whose path is `dir`; a folder with subfolders to walk
  // keeps its handle on the stack.
  std::u16string path = root;  // the folder being listed, as the run names it
  std::vector<Frame> stack;
  size_t handles = 0;
  const auto visit = [&](int fd) {
    std::vector<std::u16string> names, dirs;
    if (const int error = fs::ListOpenDirectory(fd, keep, names, dirs)) report(path, error);
    // Looked up here, from the folder's handle, rather than again from the root for each file.
    std::vector<ListedStatus> found(statuses != nullptr ? names.size() : 0);
    for (size_t k = 0; k < found.size(); ++k) {
      struct stat st {};
      if (fstatat(fd, fs::ToNativePath(names[k]).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        found[k] = {fs::IdentityOf(st), S_ISREG(st.st_mode)};
    }
    for (size_t p = 0; p < patterns.size(); ++p)
      for (size_t k = 0; k < names.size(); ++k)
        if (fs::MatchesMask(patterns[p], names[k])) {
          matches[p].push_back(util::ComposeFileName(path, names[k], u""));
          if (statuses != nullptr) matchStatuses[p].push_back(found[k]);
        }
    if (!subdirectories || dirs.empty()) {
      if (fd != rootFd) close(fd);
      return;
    }
    for (std::u16string& d : dirs)
      if (!util::IsRegularEntryName(d)) d.clear();  // not walked
    if (handles == kMaxHandles) {
      for (Frame& f : stack)
        if (f.fd >= 0 && f.fd != rootFd) {
          close(f.fd);
          f.fd = -1;
          --handles;
          break;
        }
    }
    stack.push_back({path.size(), std::move(dirs), 0, fd});
    ++handles;
  };

  visit(rootFd);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.dirs.size()) {
      if (top.fd >= 0 && top.fd != rootFd) close(top.fd);
      if (top.fd >= 0) --handles;
      stack.pop_back();
      continue;
    }
    const std::u16string name = std::move(top.dirs[top.next++]);
    if (name.empty()) continue;
    path.resize(top.pathLength);
    if (top.fd < 0) {
      // Opened again from the root, as the walk reached it: no link on the way.
      std::string_view relative;
      const std::string native = fs::ToNativePath(path);
      fs::RelativeBelow(root.empty() ? std::string_view() : std::string_view(nativeRoot), native, relative);
      top.fd = fs::OpenDirectoryBeneath(rootFd, relative);
      if (top.fd < 0) {
        report(path, errno);
        top.next = top.dirs.size();
        continue;
      }
      ++handles;
    }
    path = util::JoinPath(path, name);
    const int child = openat(top.fd, fs::ToNativePath(name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top.next == top.dirs.size()) {
      // The last subfolder: this folder's handle is no longer needed.
      if (top.fd != rootFd) close(top.fd);
      --handles;
      stack.pop_back();
    }
    if (child < 0) {
      report(path, errno);
      continue;
    }
    visit(child);
  }
  if (rootFd >= 0) close(rootFd);
  for (std::vector<std::u16string>& list : matches)
    for (std::u16string& file : list) files.push_back(std::move(file));
  if (statuses != nullptr)
    for (const std::vector<ListedStatus>& list : matchStatuses)
      statuses->insert(statuses->end(), list.begin(), list.end());
}

}  // namespace codeshift
