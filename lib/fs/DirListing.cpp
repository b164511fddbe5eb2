// Wildcard directory listing on readdir (see DirListing.h).
#include "fs/DirListing.h"

#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "fs/PathAt.h"
#include "util/Icu.h"
#include "util/StringUtils.h"

#include <unicode/utf16.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace fs {
namespace {

// Simple case folding code point by code point keeps one folded character per character,
// so that '?' still stands for exactly one of them.
// ASCII folds to its lower case; ICU is loaded only for a name beyond it.
std::u32string Fold(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const int32_t length = static_cast<int32_t>(text.size());
  const util::IcuApi* icu = nullptr;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(text.data(), i, length, c);
    if (c < 0x80) {
      out += util::FoldAscii(static_cast<char16_t>(c));
      continue;
    }
    if (icu == nullptr) icu = &util::Icu();
    out += static_cast<char32_t>(icu->u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  return out;
}

bool MatchesAll(std::u16string_view mask) { return mask == u"*" || mask == u"*.*"; }

// Glob matching with '*' and '?' on folded text; one backtracking point is enough because a
// later '*' can always absorb what an earlier one would have taken.
bool MatchFolded(std::u32string_view mask, std::u32string_view name) {
  size_t m = 0, n = 0;
  size_t starM = std::u32string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == U'*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (starM != std::u32string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

EntryKind KindOf(int dirFd, const struct dirent* entry) {
  switch (entry->d_type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK: return EntryKind::Other;
    default: break;  // DT_LNK or DT_UNKNOWN: ask the file system
  }
  struct stat own {};
  if (fstatat(dirFd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::File;
  if (S_ISDIR(own.st_mode)) return EntryKind::Directory;
  if (S_ISREG(own.st_mode)) return EntryKind::File;
  if (!S_ISLNK(own.st_mode)) return EntryKind::Other;
  struct stat target {};
  if (fstatat(dirFd, entry->d_name, &target, 0) != 0) return EntryKind::File;  // dangling
  if (S_ISDIR(target.st_mode)) return EntryKind::DirectoryLink;
  if (S_ISREG(target.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

// A handle for reading the directory, reached through handles of its parents when its path
// is too long for one call; -1 with errno set when it cannot be opened.
int OpenDirectory(std::u16string_view dir) {
  const std::string native = dir.empty() ? std::string(".") : ToNativePath(dir);
  const PathAt at(native);
  if (at.error() != 0) {
    errno = at.error();
    return -1;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  return at.direct() ? FileSystem().open(native.c_str(), kFlags, 0)
                     : FileSystem().openat(at.dir(), at.rest().c_str(), kFlags, 0);
}

// The one reader of listings: hands each entry of the directory open as `fd` (taken over and
// closed), but "." and "..", to `visit` with the listing's own handle. Returns 0, or the errno
// of opening or reading it.
template <typename Visit>
int ReadEntries(int fd, Visit&& visit) {
  DIR* handle = fd < 0 ? nullptr : fdopendir(fd);
  if (handle == nullptr) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(handle);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view bytes(entry->d_name);
    if (bytes == "." || bytes == "..") continue;
    visit(dirfd(handle), *entry);
  }
  closedir(handle);
  return error;
}

// Folded names in code point order; names that fold alike fall back to their own order.
template <typename Found, typename Name>
void SortByFoldedName(std::vector<Found>& found, Name name) {
  std::sort(found.begin(), found.end(), [&name](const Found& a, const Found& b) {
    if (a.key != b.key) return a.key < b.key;
    return name(a) < name(b);
  });
}

bool Wanted(EntryKind kind, unsigned what) {
  switch (kind) {
    case EntryKind::File: return (what & ListFiles) != 0;
    case EntryKind::Directory:
    case EntryKind::DirectoryLink: return (what & ListDirectories) != 0;
    case EntryKind::Other: return (what & ListOther) != 0;
  }
  return false;
}

}  // namespace

bool MatchesMask(std::u16string_view mask, std::u16string_view name) {
  if (MatchesAll(mask)) return true;
  return MatchFolded(Fold(mask), Fold(name));
}

std::vector<DirEntry> ListDirectory(std::u16string_view dir, std::u16string_view mask, unsigned what) {
  int error = 0;
  return ListDirectory(dir, mask, what, error);
}

int DirectoryOpenError(std::u16string_view dir) {
  const int fd = OpenDirectory(dir);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

std::vector<DirEntry> ListDirectory(std::u16string_view dir, std::u16string_view mask, unsigned what, int& error) {
  const bool all = MatchesAll(mask);
  const std::u32string foldedMask = all ? std::u32string() : Fold(mask);
  struct Found {
    std::u32string key;
    DirEntry entry;
  };
  std::vector<Found> found;
  const int fd = OpenDirectory(dir);
  error = fd < 0 ? errno : ReadEntries(fd, [&](int handle, const struct dirent& entry) {
    std::u16string name = FromNativePath(entry.d_name);
    std::u32string key = Fold(name);
    if (!all && !MatchFolded(foldedMask, key)) return;
    const EntryKind kind = KindOf(handle, &entry);
    if (!Wanted(kind, what)) return;
    found.push_back({std::move(key), {std::move(name), kind}});
  });
  if (fd < 0) return {};
  SortByFoldedName(found, [](const Found& f) -> const std::u16string& { return f.entry.Name; });
  std::vector<DirEntry> result;
  result.reserve(found.size());
  for (Found& f : found) result.push_back(std::move(f.entry));
  return result;
}

int ListOpenDirectory(int dirFd, const std::function<bool(std::u16string_view name)>& keep,
                      std::vector<std::u16string>& files, std::vector<std::u16string>& dirs) {
  // A handle of its own: reading moves its position, and closedir closes it.
  const int fd = FileSystem().openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct Found {
    std::u32string key;
    std::u16string name;
  };
  std::vector<Found> foundFiles, foundDirs;
  const int error = ReadEntries(fd, [&](int handle, const struct dirent& entry) {
    std::u16string name = FromNativePath(entry.d_name);
    // The name first: only a file that may be kept costs a look at its kind.
    if (entry.d_type == DT_REG && !keep(name)) return;
    const EntryKind kind = KindOf(handle, &entry);
    if (kind == EntryKind::Directory) {
      std::u32string key = Fold(name);
      foundDirs.push_back({std::move(key), std::move(name)});
    } else if (kind == EntryKind::File && (entry.d_type == DT_REG || keep(name))) {
      std::u32string key = Fold(name);
      foundFiles.push_back({std::move(key), std::move(name)});
    }
  });
  for (auto* found : {&foundFiles, &foundDirs})
    SortByFoldedName(*found, [](const Found& f) -> const std::u16string& { return f.name; });
  for (Found& f : foundFiles) files.push_back(std::move(f.name));
  for (Found& f : foundDirs) dirs.push_back(std::move(f.name));
  return error;
}

std::vector<DirEntry> ListMatching(std::u16string_view searchPath, unsigned what) {
  const size_t slash = searchPath.rfind(u'/');
  if (slash == std::u16string_view::npos) return ListDirectory(u"", searchPath, what);
  const std::u16string_view dir = slash == 0 ? searchPath.substr(0, 1) : searchPath.substr(0, slash);
  return ListDirectory(dir, searchPath.substr(slash + 1), what);
}

}  // namespace fs
