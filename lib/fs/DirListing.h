// Wildcard directory listing: the entries of one directory whose names match a mask, in a
// fixed order so that walks, logs and tests are deterministic.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fs {

enum class EntryKind {
  File,           ///< a regular file, a symbolic link to one, or a dangling symbolic link
  Directory,      ///< a real directory: walks descend into it
  DirectoryLink,  ///< a symbolic link to a directory: walks never descend into it
  Other,          ///< a FIFO, socket or device: never read as a text file
};

struct DirEntry {
  std::u16string Name;  ///< the entry's name, not its path
  EntryKind Kind;
};

/// What a listing takes; combine with |.
enum ListWhat : unsigned {
  ListFiles = 1,        ///< EntryKind::File
  ListDirectories = 2,  ///< EntryKind::Directory and EntryKind::DirectoryLink
  ListOther = 4,        ///< EntryKind::Other
  ListAll = 7,
};

/// True when `name` matches `mask`: '*' matches any run of characters, '?' exactly one,
/// everything else itself, without regard to case (ICU case folding). The masks "*" and
/// "*.*" match every name, with or without a dot.
bool MatchesMask(std::u16string_view mask, std::u16string_view name);

/// The entries of `dir` (empty: the current directory) whose names match `mask` and whose
/// kind is among `what`, hidden entries included, ascending by name compared ordinally
/// without regard to case (names equal but for case: ordinally). "." and ".." are never
/// listed. A directory that does not exist or cannot be read gives no entries.
std::vector<DirEntry> ListDirectory(std::u16string_view dir, std::u16string_view mask, unsigned what);

/// As ListDirectory, telling why a directory gives no entries: `error` is 0, or the errno of
/// opening or reading it. Directories at any depth are read (their path may be longer than
/// one system call takes).
std::vector<DirEntry> ListDirectory(std::u16string_view dir, std::u16string_view mask, unsigned what, int& error);

/// Lists the directory open as `dirFd` (left open): in `files` the names of entries of kind
/// EntryKind::File that `keep` accepts, in `dirs` the names of real subdirectories (never a
/// link), each ascending as ListDirectory sorts. Nothing else of the listing is kept, so
/// memory follows the matches, not the folder. Returns 0, or the errno of reading it.
int ListOpenDirectory(int dirFd, const std::function<bool(std::u16string_view name)>& keep,
                      std::vector<std::u16string>& files, std::vector<std::u16string>& dirs);

/// 0 when `dir` (empty: the current directory) can be opened for listing; else the errno.
int DirectoryOpenError(std::u16string_view dir);

/// As ListDirectory, with directory and mask given as one search path "dir/mask": the mask
/// is the text behind the last '/', the directory the text before it ("/" for "/mask"); a
/// search path without '/' searches the current directory.
std::vector<DirEntry> ListMatching(std::u16string_view searchPath, unsigned what);

}  // namespace fs
