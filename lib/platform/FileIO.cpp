// Whole-file reading and writing through a temporary file (see FileIO.h).
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <utility>

#include "platform/FileSystemCalls.h"
#include "platform/NativePath.h"
#include "util/Errors.h"
#include "util/Utf.h"

namespace platform {
namespace {

std::u16string SystemErrorText(int error) { return util::FromUtf8(std::strerror(error)); }

[[noreturn]] void ThrowCannotOpen(std::u16string_view fileName, int error) {
  throw util::AppError(u"Cannot open file \"" + AbsoluteFileName(fileName) + u"\". " +
                       SystemErrorText(error));
}

// A name no other writer uses, beside the destination; hidden so that listings skip it.
std::string TemporaryName(const std::string& target) {
  static std::mt19937_64 random{std::random_device{}()};
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so dir is empty and base is the
  // whole name.
  const size_t slash = target.rfind('/');
  const std::string dir = target.substr(0, slash + 1);
  const std::string base = target.substr(slash + 1, 200);  // room for the suffix below NAME_MAX
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kDigits[random() % 36];
  // E.g. "/d/a.txt" gives "/d/.a.txt." followed by eight random lowercase letters or digits and
  // ".tmp"; the name part is at most 1 + 200 + 1 + 8 + 4 = 214 bytes.
  return dir + "." + base + "." + suffix + ".tmp";
}

}  // namespace

std::u16string AbsoluteFileName(std::u16string_view fileName) {
  std::string native = ToNativePath(fileName);
  // A relative name is joined to the working directory; if getcwd fails, it stays relative.
  if (native.empty() || native[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) native = std::string(cwd) + "/" + native;
  }
  std::string normal = std::filesystem::path(native).lexically_normal().native();
  // lexically_normal leaves a trailing slash after "." or "..", e.g. "/u/dir/." becomes "/u/dir/".
  // That slash is dropped unless the name itself ended in one, and the root "/" is kept.
  if (normal.size() > 1 && normal.back() == '/' && (native.empty() || native.back() != '/'))
    normal.pop_back();
  return FromNativePath(normal);
}

bool FileExists(std::u16string_view fileName) {
  struct stat st {};
  // Only a regular file counts; a directory or device gives false, as does a failed stat.
  return FileSystem().stat(ToNativePath(fileName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(std::u16string_view fileName) {
  const FileSystemCalls& fs = FileSystem();
  const int fd = fs.open(ToNativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) ThrowCannotOpen(fileName, errno);
  std::string bytes;
  int error = 0;
  try {
    // One byte more than the file's size, so that the end is seen without growing the buffer.
    struct stat st {};
    const bool sized = fs.fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // E.g. a 10-byte file gets 11 bytes: the first read returns 10, the second returns 0, and the
    // buffer never grows. A pipe or other unsized input starts at 64 KiB and doubles.
    bytes.resize(sized ? static_cast<size_t>(st.st_size) + 1 : 65536);
    size_t used = 0;
    for (;;) {
      if (used == bytes.size()) bytes.resize(bytes.size() * 2);
      const ssize_t n = fs.read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
    bytes.resize(used);
  } catch (const std::bad_alloc&) {
    // An allocation failure is reported as ENOMEM through the same "Cannot open file" error, after
    // the descriptor is closed.
    error = ENOMEM;
  }
  fs.close(fd);
  if (error != 0) ThrowCannotOpen(fileName, error);
  return bytes;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    // The own mapping is released first; other is left empty, so its destructor unmaps nothing.
    if (mapped_ != 0) munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() {
  if (mapped_ != 0) munmap(data_, mapped_);
}

FileBytes ReadFileBytes(std::u16string_view fileName) {
  const FileSystemCalls& fs = FileSystem();
  const int fd = fs.open(ToNativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) ThrowCannotOpen(fileName, errno);
  FileBytes bytes;
  // Anonymous pages come cleared from the system; one byte more than the file's size lets
  // the end be seen without growing.
  const auto reserve = [&bytes](size_t size) {
    // Mappings grow in whole 2 MiB steps: a 100-byte file asks for 101 bytes and gets 2,097,152.
    // The huge-page advice is a hint whose result is ignored.
    const size_t page = 2u << 20;
    size = (size + page - 1) / page * page;
    // The first call maps fresh pages; later calls grow the mapping with mremap, which may move
    // it, so data_ is taken from the result.
    void* p = bytes.mapped_ == 0
                  ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : mremap(bytes.data_, bytes.mapped_, size, MREMAP_MAYMOVE);
    // On failure the existing mapping and fields stay as they were, so the destructor still unmaps
    // it.
    if (p == MAP_FAILED) return false;
    madvise(p, size, MADV_HUGEPAGE);
    bytes.data_ = static_cast<char*>(p);
    bytes.mapped_ = size;
    return true;
  };
  struct stat st {};
  const bool sized = fs.fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int error = reserve(sized ? static_cast<size_t>(st.st_size) + 1 : 65536) ? 0 : ENOMEM;
  while (error == 0) {
    if (bytes.size_ == bytes.mapped_ && !reserve(bytes.mapped_ * 2)) {
      error = ENOMEM;
      break;
    }
    const ssize_t n = fs.read(fd, bytes.data_ + bytes.size_, bytes.mapped_ - bytes.size_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.size_ += static_cast<size_t>(n);
  }
  fs.close(fd);
  if (error != 0) ThrowCannotOpen(fileName, error);
  return bytes;
}

// ---------------------------------------------------------------------------------------

SafeFileWriter::SafeFileWriter(std::u16string_view fileName)
    : displayName_(AbsoluteFileName(fileName)), target_(ToNativePath(displayName_)) {
  const FileSystemCalls& fs = FileSystem();
  struct stat st {};
  // A symbolic link is resolved so that the rename replaces the file it points to rather than the
  // link; if realpath fails, the link path is kept.
  if (fs.lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = realpath(target_.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    }
  }
  // Only an existing target sets keepMode_, and Commit copies its permission bits to the new file.
  if (fs.stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    // A write-protected file stays protected, as it would against a direct write.
    if (fs.access(target_.c_str(), W_OK) != 0) Fail(errno);
    keepMode_ = true;
    mode_ = st.st_mode & 07777;
  }
  // O_EXCL makes creation fail on an existing name. A clash retries with a fresh suffix, up to 102
  // attempts; any other error, or the last clash, throws through Fail.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    std::string temp = TemporaryName(target_);
    fd_ = fs.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
    } else if (errno != EEXIST || attempt > 100) {
      Fail(errno);
    }
  }
}

SafeFileWriter::~SafeFileWriter() {
  if (fd_ >= 0) FileSystem().close(fd_);
  // Without Commit the temporary file is removed, leaving the target as it was.
  if (!committed_ && !temp_.empty()) FileSystem().unlink(temp_.c_str());
}

void SafeFileWriter::Fail(int error) {
  if (fd_ >= 0) FileSystem().close(fd_);
  fd_ = -1;
  if (!temp_.empty()) FileSystem().unlink(temp_.c_str());
  temp_.clear();
  throw util::AppError(u"Cannot create file \"" + displayName_ + u"\". " + SystemErrorText(error));
}

void SafeFileWriter::Write(std::string_view bytes) {
  const FileSystemCalls& fs = FileSystem();
  while (!bytes.empty()) {
    const ssize_t n = fs.write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    // A write that makes no progress is reported as a full disk rather than looping forever.
    if (n == 0) Fail(ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void SafeFileWriter::Commit() {
  const FileSystemCalls& fs = FileSystem();
  // The mode is set before the rename, so a replaced file keeps its old permission bits from the
  // moment it appears.
  if (keepMode_ && fs.fchmod(fd_, static_cast<mode_t>(mode_)) != 0) Fail(errno);
  // Only a file that replaces an earlier one is flushed before the rename: that is what
  // keeps the earlier content safe from a crash. A new file has nothing to protect, and a
  // flush per file would dominate runs over thousands of small files.
  if (keepMode_ && fs.fsync(fd_) != 0) Fail(errno);
  const int fd = fd_;
  // fd_ is cleared before close so that, if close fails, neither Fail nor the destructor closes
  // the descriptor a second time.
  fd_ = -1;
  if (fs.close(fd) != 0) Fail(errno);
  // A failed rename leaves the target as it was, and Fail removes the temporary file.
  if (fs.rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
  committed_ = true;
}

void WriteFileSafely(std::u16string_view fileName, std::string_view bytes) {
  // If Write or Commit throws, the temporary file is removed and the target keeps its earlier
  // content.
  SafeFileWriter writer(fileName);
  writer.Write(bytes);
  writer.Commit();
}

}  // namespace platform
