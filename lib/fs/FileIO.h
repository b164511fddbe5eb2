// File reading (whole, or block by block) and safe writing with the system's error texts.
// Paths are UTF-16 text and reach the file system through NativePath, so any name works.
#pragma once

#include "fs/PathAt.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fs {

/// The absolute form of a path: relative paths are taken from the current directory, and
/// "." and ".." parts and doubled delimiters are resolved as text.
std::u16string AbsoluteFileName(std::u16string_view fileName);

/// True when the path names a regular file (through a symbolic link); false for a
/// directory, anything else, or a path that cannot be examined.
bool FileExists(std::u16string_view fileName);

/// Reads the whole file. Throws util::AppError util::msg::kCannotOpenFile with the absolute
/// file name and the errno.
std::string ReadWholeFile(std::u16string_view fileName);

/// A file read block by block. Only a regular file is read: the file is opened without
/// waiting and examined through its handle, so a FIFO or a device put in a file's place
/// is refused rather than read or waited on. Names of any length work.
class FileReader {
 public:
  enum class Status {
    Opened,
    Missing,  ///< nothing of that name, or not a regular file (a directory, FIFO, device)
    Failed,   ///< a regular file that cannot be opened: ThrowOpenError says why
    Refused,  ///< a link (below a root, in a privileged process) to a file of another owner
  };

  FileReader() = default;
  ~FileReader() { Close(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  /// With a `root` (a folder the user named, above `fileName`): no link is followed on the
  /// way below it; a link there makes the open fail with ELOOP. A file that is itself a link
  /// is followed, by a privileged process only when the link and the file it opened have
  /// the same owner (decided on what was opened, so a swap changes nothing).
  /// `folders`: where the handle of the file's folder is kept for the next file.
  Status Open(std::u16string_view fileName, std::optional<std::u16string_view> root = std::nullopt,
              FolderHandles* folders = nullptr);
  /// Throws util::AppError util::msg::kCannotOpenFile for the failed Open.
  [[noreturn]] void ThrowOpenError() const;
  /// The system's error of the last Open that did not open a file (0: not a regular file).
  int Error() const { return error_; }
  /// True when the open file's size or modification time is no longer what Open found (or
  /// its status cannot be had): it was appended to, cut or rewritten while read.
  bool ChangedSinceOpen() const;
  /// The opened file's status (size, mode, device and inode).
  const struct stat& Info() const { return info_; }
  /// The open file's descriptor (-1 when none is open).
  int Descriptor() const { return fd_; }
  /// Fills `buffer` as far as the file goes: fewer bytes than asked only at its end. Throws
  /// util::msg::kCannotOpenFile for a read error.
  size_t Read(char* buffer, size_t size);
  void Close();

 private:
  std::u16string fileName_;
  int fd_ = -1;
  int error_ = 0;
  bool atEnd_ = false;
  std::uint64_t offset_ = 0;
  struct stat info_ {};
};

/// Where a file lives: two names with the same identity are one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
FileIdentity IdentityOf(const struct stat& st);

/// True for the hidden names the safe writer gives its temporary files
/// (".name.codeshift-PID-XXXXXXXX.tmp", earlier ".name.codeshift-XXXXXXXX.tmp"):
/// walks skip them, also a leftover of a process that was killed.
bool IsTemporaryFileName(std::u16string_view name);

/// Removes from the folder `dir` the temporary files (regular files of the writer's name
/// shape) that a process now gone left behind: the name carries its process id. Files of
/// living processes, and older names without an id, stay. Nothing happens to a folder
/// that cannot be read.
void RemoveStaleTemporaryFiles(std::u16string_view dir);

/// Writes a file so that no reader ever sees it half-written: the bytes go to a temporary
/// file in the destination folder, unnamed where the file system allows it, which gets its
/// name only when complete (flushed to disk first when it replaces a file). A failure, or a
/// process killed part-way, leaves any earlier file of that name untouched and nothing
/// else behind (a named temporary file is removed on SIGINT, SIGTERM, SIGHUP and SIGQUIT). The temporary file
/// is private to its owner and has its final mode before the first byte: a replaced file
/// keeps its permission bits, its owner and its group (where the system permits); a new
/// one gets `newFileMode` less the umask. Without a root a symbolic link is written through; a destination
/// that is, or leads to, anything but a regular file is refused. A replaced file's extended
/// attributes (user attributes, ACLs, security labels where permitted) go to the new file.
/// Errors throw util::AppError util::msg::kCannotCreateFile (kLinkOnTheWay, kNotRegularFile)
/// with the absolute destination name and the errno.
class SafeFileWriter {
 public:
  /// With a `root` (a folder the user named, above `fileName`), nothing below it is followed:
  /// a link on the way is refused ("A folder on its way is a symbolic link"), and a link in
  /// the file's place is replaced as a name by a new file, never written through, and a
  /// replaced file's mode is limited to `newFileMode` (the source's) and its ACL is kept only
  /// where it grants no more than the `source`'s (see KeepAttributes). `folders`: where the
  /// handle of the destination's folder is kept for the next file. `absent` (with a root): the
  /// caller knows that nothing of the name exists (a folder it made for files whose names cannot meet), so
  /// no look for it is made; a file that appears there meanwhile is replaced as a name, as
  /// one that appears between the look and the naming always is.
  explicit SafeFileWriter(std::u16string_view fileName, unsigned newFileMode = 0666,
                          std::optional<std::u16string_view> root = std::nullopt, const FileReader* source = nullptr,
                          FolderHandles* folders = nullptr, bool absent = false);
  /// Removes the temporary file unless Commit succeeded.
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  void Write(std::string_view bytes);
  /// Flushes, closes and names the file; returns the identity of the file written.
  /// `flushed`: FlushTogether has put its bytes on disk already.
  FileIdentity Commit(bool flushed = false);

  /// True when the destination is an existing file that Commit replaces.
  bool Replacing() const { return replacing_; }
  /// The file Commit replaces (zero when it makes a new one).
  const FileIdentity& Replaced() const { return replaced_; }
  /// The replaced file had other hard links: they keep the old content.
  bool ReplacedHadOtherLinks() const { return replacedLinks_ > 1; }
  /// The replaced file's owner could not be given to the new file (which is the writer's).
  bool OwnerLost() const { return ownerLost_; }
  /// The file being written; its identity stays when it takes its name.
  FileIdentity Identity() const;
  /// Commit first puts the file it replaces into the Trash (a hard link there, with its
  /// .trashinfo), and takes the entry back if the replacement then fails: the old content
  /// is always in the Trash or still in place. A file that cannot be put there is not
  /// replaced ("Cannot move "%s" to the Trash").
  void TrashReplaced(bool on) { trashReplaced_ = on; }

 private:
  friend bool FlushTogether(std::span<SafeFileWriter* const> writers);
  [[noreturn]] void Fail(int error);
  [[noreturn]] void FailLinkOnTheWay();
  [[noreturn]] void FailNotRegular(const std::string& target);
  [[noreturn]] void FailTrash(int error);
  void Discard();
  void LinkTemporaryName();
  void KeepAttributes(bool inRun, const FileReader* source);

  std::u16string fileName_;     // as given; made absolute for messages only
  std::unique_ptr<PathAt> at_;  // the destination, reached from a directory handle
  std::string temp_;            // named temporary file (relative to at_), empty if none
  int fd_ = -1;
  bool replacing_ = false;
  FileIdentity replaced_;
  nlink_t replacedLinks_ = 0;
  bool ownerLost_ = false;
  bool trashReplaced_ = false;
  std::string target_;  // the file replaced (native, as found), for the Trash
  int slot_ = -1;       // registration of temp_ for removal on a signal
  // The file's identity once asked for: it stays when the file takes its name.
  mutable FileIdentity identity_;
};

/// Puts the bytes of complete writers on disk with one syncfs per file system, so that each
/// may then Commit(true) without a flush of its own: many replaced files cost one flush, and
/// each still takes its name only after its bytes are safe. False when a flush failed (or the
/// writers are on more file systems than it takes at once): then Commit() flushes each file
/// itself and reports its own error.
bool FlushTogether(std::span<SafeFileWriter* const> writers);

/// The file systems a run wrote to, each flushed once at its end, so that a run that reports
/// success has its new files on disk too, not only the replaced ones.
class FileSystemFlush {
 public:
  FileSystemFlush() = default;
  ~FileSystemFlush();
  FileSystemFlush(const FileSystemFlush&) = delete;
  FileSystemFlush& operator=(const FileSystemFlush&) = delete;

  /// Notes the file system of the folder `dir`; a folder that cannot be opened is left out
  /// (nothing can have been written there).
  void Add(std::u16string_view dir);
  /// One syncfs per file system noted. Returns 0, or the system's error with the folder
  /// whose file system failed in `folder`.
  int FlushAll(std::u16string& folder);

 private:
  struct Noted {
    std::uint64_t device;
    int fd;
    std::u16string dir;
  };
  std::vector<Noted> noted_;
};

/// Writes the whole file through a SafeFileWriter.
void WriteFileSafely(std::u16string_view fileName, std::string_view bytes);

}  // namespace fs
