// Whole-file reading and safe writing with the system's error texts. Paths are UTF-16 text
// and reach the file system through NativePath, so any file name works.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The absolute form of a path: relative paths are taken from the current directory, and
/// "." and ".." parts and doubled delimiters are resolved as text.
std::u16string AbsoluteFileName(std::u16string_view fileName);

/// True when the path names a regular file (through a symbolic link); false for a
/// directory, anything else, or a path that cannot be examined.
bool FileExists(std::u16string_view fileName);

/// The bytes of a file read whole, held in memory that the read fills without clearing it
/// first (large files are read in big pages, which saves most of the cost of touching it).
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
  FileBytes& operator=(FileBytes&& other) noexcept;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view view() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  friend FileBytes ReadFileBytes(std::u16string_view fileName);
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;
};

/// Reads the whole file like ReadWholeFile, into a FileBytes.
FileBytes ReadFileBytes(std::u16string_view fileName);

/// Reads the whole file. Throws util::AppError "Cannot open file "%s". %s" with the absolute
/// file name and the system's text for the error.
std::string ReadWholeFile(std::u16string_view fileName);

/// Writes a file so that no reader ever sees it half-written: the bytes go to a temporary
/// file in the destination folder, which is renamed over the destination only when
/// complete (and flushed to disk first when it replaces a file). A failure removes the
/// temporary file and leaves any earlier file of that name untouched. A replaced file keeps
/// its permission bits; a symbolic link is written through. Errors throw util::AppError
/// "Cannot create file "%s". %s" with the absolute destination name and the system's text.
class SafeFileWriter {
 public:
  explicit SafeFileWriter(std::u16string_view fileName);
  /// Removes the temporary file unless Commit succeeded.
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  void Write(std::string_view bytes);
  /// Flushes, closes and renames the temporary file over the destination.
  void Commit();

 private:
  [[noreturn]] void Fail(int error);

  std::u16string displayName_;  // absolute destination, for messages
  std::string target_;          // native destination (the file a link points at)
  std::string temp_;            // native temporary file, empty until created
  int fd_ = -1;
  bool keepMode_ = false;
  unsigned mode_ = 0;
  bool committed_ = false;
};

/// Writes the whole file through a SafeFileWriter.
void WriteFileSafely(std::u16string_view fileName, std::string_view bytes);

}  // namespace platform
