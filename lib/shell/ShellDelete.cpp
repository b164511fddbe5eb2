// Folder deletion: the freedesktop Trash (fs::MoveToTrash), and our own tree walk for permanent
// deletion. The walk never follows a symbolic link to a folder, so it cannot leave the tree.
#include "shell/ShellDelete.h"

#include "fs/NativePath.h"
#include "fs/Trash.h"
#include "util/FileUtils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace util {
namespace {

RemovalCalls SystemCalls() {
  return {[](const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : errno; },
          [](const std::string& path) { return rmdir(path.c_str()) == 0 ? 0 : errno; }};
}

RemovalCalls& Calls() {
  static RemovalCalls calls = SystemCalls();
  return calls;
}

struct Counters {
  int& dirs;
  int& files;
  int& errors;
  int firstError = 0;

  void Fail(int code) {
    ++errors;
    if (firstError == 0) firstError = code != 0 ? code : EIO;
  }
};

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymlink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The entry names of a folder ("." and ".." left out by the caller), sorted so that the
// walk is deterministic. An unreadable folder gives no entries.
std::vector<std::string> ListEntries(const std::string& dir, bool& readable) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  readable = handle != nullptr;
  if (!handle) return names;
  while (const dirent* entry = readdir(handle)) names.emplace_back(entry->d_name);
  closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

std::u16string WithoutTrailingDelimiters(std::u16string_view path) {
  std::u16string result(path);
  while (result.size() > 1 && result.back() == PathDelim) result.pop_back();
  return result;
}

void RemoveDirectoryOrLink(const std::string& path, bool isLink, Counters& counters) {
  RemovalCalls& calls = Calls();
  const int code = isLink ? calls.removeFile(path) : calls.removeDir(path);
  if (code == 0)
    ++counters.dirs;
  else
    counters.Fail(code);
}

void DeleteTree(std::u16string_view base, std::u16string_view subDir, bool deleteBase, Counters& counters) {
  // Without trailing delimiters: "link/" would make lstat look through a link to a folder.
  const std::u16string dir16 = WithoutTrailingDelimiters(JoinPath(base, subDir));
  const std::string dir = fs::ToNativePath(dir16);
  if (dir.empty() || !IsDirectory(dir)) return;
  const bool isTop = subDir.empty();

  // A top folder that is itself a link is removed as a link: its target is not ours to empty.
  if (IsSymlink(dir)) {
    if (isTop && deleteBase) RemoveDirectoryOrLink(dir, true, counters);
    return;
  }

  bool readable = true;
  const std::vector<std::string> names = ListEntries(dir, readable);
  if (!readable) {
    const int code = errno;
    // Nothing could be listed, so nothing inside is touched. An empty folder still goes; one
    // that keeps entries fails its removal. A top folder that is to stay and could not be
    // emptied is a failure, never a silent success.
    if (isTop && !deleteBase)
      counters.Fail(code);
    else
      RemoveDirectoryOrLink(dir, false, counters);
    return;
  }
  std::vector<std::string> fileNames;
  for (const std::string& name : names) {
    const std::u16string name16 = fs::FromNativePath(name);
    if (!IsRegularEntryName(name16)) continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;  // vanished meanwhile
    if (S_ISLNK(st.st_mode)) {
      if (IsDirectory(path))
        RemoveDirectoryOrLink(path, true, counters);
      else
        fileNames.push_back(path);
    } else if (S_ISDIR(st.st_mode)) {
      DeleteTree(base, WithTrailingDelimiter(subDir) + name16, deleteBase, counters);
    } else {
      fileNames.push_back(path);
    }
  }

  // Read-only and hidden files need nothing special here: removal depends on the folder.
  bool fileLeft = false;
  for (const std::string& path : fileNames) {
    const int code = Calls().removeFile(path);
    if (code == 0) {
      ++counters.files;
    } else {
      counters.Fail(code);
      fileLeft = true;
    }
  }
  if (fileLeft) return;
  if (!deleteBase && isTop) return;
  RemoveDirectoryOrLink(dir, false, counters);
}

}  // namespace

RemovalCalls& CurrentRemovalCalls() { return Calls(); }

void SetRemovalCalls(RemovalCalls calls) {
  const RemovalCalls system = SystemCalls();
  if (!calls.removeFile) calls.removeFile = system.removeFile;
  if (!calls.removeDir) calls.removeDir = system.removeDir;
  Calls() = std::move(calls);
}

void DeleteDirectoryTree(std::u16string_view base, std::u16string_view subDir, bool deleteBase, int& dirs, int& files,
                         int& errors) {
  Counters counters{dirs, files, errors};
  try {
    DeleteTree(base, subDir, deleteBase, counters);
  } catch (...) {
    ++errors;
  }
}

int ShellDeleteItem(void* /*wnd*/, std::u16string_view path, bool allowUndo, bool /*noErrorUi*/) {
  try {
    const std::u16string item = WithoutTrailingDelimiters(path);
    if (item.empty()) return ENOENT;
    const std::string native = fs::ToNativePath(item);
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) return errno != 0 ? errno : ENOENT;
    if (item == u"/") return EPERM;

    if (allowUndo) {
      return fs::MoveToTrash(item);
    }

    if (S_ISDIR(st.st_mode)) {
      int dirs = 0, files = 0, errors = 0;
      Counters counters{dirs, files, errors};
      DeleteTree(item, u"", true, counters);
      return counters.errors == 0 ? 0 : counters.firstError;
    }
    return Calls().removeFile(native);
  } catch (...) {
    return EIO;
  }
}

int ShellDeleteFiles(void* wnd, std::u16string_view path, std::u16string_view /*progressTitle*/, bool allowUndo,
                     bool noErrorUi) {
  return ShellDeleteItem(wnd, path, allowUndo, noErrorUi);
}

}  // namespace util
