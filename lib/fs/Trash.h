// The freedesktop Trash, written without any toolkit: the Trash of a file's own file system
// (the home Trash, or $topdir/.Trash/$uid or $topdir/.Trash-$uid), an entry in its files/
// folder and the entry's .trashinfo (original path, deletion date) in info/, which is made
// first so that the name is taken and a file manager can restore the entry.
#pragma once

#include "fs/FileIO.h"

#include <string>
#include <string_view>

namespace fs {

class TrashEntry {
 public:
  TrashEntry() = default;
  TrashEntry(const TrashEntry&) = delete;
  TrashEntry& operator=(const TrashEntry&) = delete;

  /// Puts a second name of the file into the Trash: a hard link of `name` (relative to the
  /// directory handle `dir`, or AT_FDCWD), whose absolute native path is `absolutePath`. The
  /// file keeps its own name, so that a replacement renamed over it afterwards never leaves
  /// its old content nowhere. The link must be the file `expected` (else the name was swapped
  /// meanwhile and nothing stays in the Trash). Returns 0 or the errno.
  int LinkIn(int dir, const std::string& name, const std::string& absolutePath, const FileIdentity& expected);
  /// Moves the file or folder at `absolutePath` itself into the Trash. Returns 0 or the errno.
  int MoveIn(const std::string& absolutePath);
  /// Takes back what LinkIn made (the replacement did not happen after all).
  void Withdraw();

  /// The entry in files/ and its .trashinfo (empty until made).
  const std::string& FilesPath() const { return filesPath_; }
  const std::string& InfoPath() const { return infoPath_; }

 private:
  // Finds (making what is missing) the Trash for the file and reserves a name in it with the
  // .trashinfo; then `place(filesPath)` puts the file there. 0 or the errno.
  template <class Place>
  int Enter(const std::string& absolutePath, Place place);

  std::string filesPath_;
  std::string infoPath_;
};

/// Moves a file or folder (a UTF-16 path; made absolute) to the Trash of its file system.
/// Returns 0 or the errno.
int MoveToTrash(std::u16string_view path);

}  // namespace fs
