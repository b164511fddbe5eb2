// File reading and writing through a temporary file (see FileIO.h).
#include "fs/FileIO.h"

#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "fs/Trash.h"
#include "util/Errors.h"
#include "util/Messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <utility>

namespace fs {
namespace {

[[noreturn]] void ThrowCannotOpen(std::u16string_view fileName, int error) {
  throw util::AppError(util::msg::kCannotOpenFile, AbsoluteFileName(fileName), error);
}

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kRandomLength = 8;
constexpr size_t kBaseLength = 200;  // of the destination's name kept in the temporary name
// The mark that sets our temporary names apart from a user's own hidden ".tmp" files, which
// the walks must still list.
constexpr std::string_view kMark = "codeshift-";
// Bytes a temporary name may add to a path: "." + base + "." + mark + pid + "-" + random + ".tmp".
constexpr size_t kPidRoom = 11;
constexpr size_t kTemporaryRoom = kBaseLength + kMark.size() + kPidRoom + kRandomLength + 6;

// A name no other writer uses, beside the destination: hidden, and of the one shape that
// IsTemporaryFileName recognises, so that walks skip it.
std::string TemporaryName(std::string_view target) {
  // One generator per thread: writers of a run on several threads name files at once.
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string_view dir = DirectoryOf(target);
  std::string name = target.find('/') == std::string_view::npos ? "" : std::string(dir) + "/";
  name += ".";
  name += NameOf(target).substr(0, kBaseLength);
  name += ".";
  name += kMark;
  // The writer's process id, so that a later run can tell a leftover of a dead process.
  name += std::to_string(getpid()) + "-";
  for (size_t i = 0; i < kRandomLength; ++i) name += kDigits[random() % 36];
  return name + ".tmp";
}

// ---------------------------------------------------------------------------------------
// Named temporary files are removed when SIGINT, SIGTERM, SIGHUP (a closed terminal) or
// SIGQUIT ends the process. The handler may only make async-signal-safe calls: it unlinks
// the names registered in fixed slots.

struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
  int dir = AT_FDCWD;
  char name[PATH_MAX] = {};
};
// More than a run keeps waiting at once (a batch of 64 replaced files, and the file in
// progress), so that every one of them is covered.
constexpr int kSlots = 128;
TemporarySlot g_slots[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveTemporaryFilesAndDie(int signal) {
  for (TemporarySlot& slot : g_slots)
    if (slot.state.load() == 2) unlinkat(slot.dir, slot.name, 0);
  // End the process the way the signal would have ended it without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered when the handler returns
}

// Installed only where the signal has its default action: a program that handles the
// signal itself ends in order, and its writers remove their own files.
void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction ours {};
      ours.sa_handler = RemoveTemporaryFilesAndDie;
      sigemptyset(&ours.sa_mask);
      for (int other : kSignals) sigaddset(&ours.sa_mask, other);
      ours.sa_flags = SA_RESTART;
      sigaction(signal, &ours, nullptr);
    }
  });
}

int Register(int dir, const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  InstallSignalHandlers();
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    g_slots[i].dir = dir;
    std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
    g_slots[i].state.store(2);
    return i;
  }
  return -1;  // every slot taken: the file is still removed by the writer itself
}

void Unregister(int& slot) {
  if (slot >= 0) g_slots[slot].state.store(0);
  slot = -1;
}

// Blocks those signals while a named file is made and registered, so that no signal
// falls between the two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// ---------------------------------------------------------------------------------------
// Calls on a path reached from a directory handle: the plain call for a path that needed
// none, so that the common case is one system call on the full path.

int OpenAt(const PathAt& at, const char* path, int flags, mode_t mode) {
  return at.direct() ? FileSystem().open(path, flags, mode) : FileSystem().openat(at.dir(), path, flags, mode);
}
int StatAt(const PathAt& at, const char* path, struct stat* st, bool follow) {
  if (!at.direct()) return FileSystem().fstatat(at.dir(), path, st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  return follow ? FileSystem().stat(path, st) : FileSystem().lstat(path, st);
}
int RenameAt(const PathAt& at, const char* from, const char* to) {
  return at.direct() ? FileSystem().rename(from, to) : FileSystem().renameat(at.dir(), from, at.dir(), to);
}
int UnlinkAt(const PathAt& at, const char* path) {
  return at.direct() ? FileSystem().unlink(path) : FileSystem().unlinkat(at.dir(), path, 0);
}

// An unnamed file can be given a name through /proc; without /proc the writer uses named
// temporary files.
bool UnnamedFilesUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// Names an unnamed file: by its handle where the system allows it (cheapest), else through
// /proc. The way that works is remembered.
std::atomic<int> g_linkWay{0};  // 0 not known yet, 1 by handle, 2 through /proc

int LinkUnnamed(int fd, const PathAt& at, const char* name) {
  const FileSystemCalls& fs = FileSystem();
  if (g_linkWay.load() != 2) {
    if (fs.linkat(fd, "", at.dir(), name, AT_EMPTY_PATH) == 0) {
      g_linkWay.store(1);
      return 0;
    }
    // ENOENT or EPERM: naming by handle is not permitted to this process.
    if (errno != ENOENT && errno != EPERM) return -1;
  }
  char proc[48];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  const int result = fs.linkat(AT_FDCWD, proc, at.dir(), name, AT_SYMLINK_FOLLOW);
  if (result == 0) g_linkWay.store(2);
  return result;
}

// The umask without changing it (another thread may be creating a file), where /proc tells.
// Asked afresh each time: only named temporary files need it.
mode_t ProcessUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Opens what the link `name` in `dir` leads to. A privileged process follows the link it has
// examined, not the name (which may be swapped meanwhile), and tells its owner: the kernel's
// protected-symlinks rule, so that a user's link never hands root's files to the user.
int OpenLinkTarget(int dir, const char* name, int flags, std::optional<uid_t>& linkOwner) {
  const FileSystemCalls& fs = FileSystem();
  if (fs.geteuid() != 0) return fs.openat(dir, name, flags, 0);
  const int link = fs.openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (link < 0) return -1;
  struct stat st {};
  char target[PATH_MAX];
  ssize_t n = -1;
  if (fs.fstat(link, &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      // Swapped for a file meanwhile: open that, still without following.
      close(link);
      return fs.openat(dir, name, flags | O_NOFOLLOW, 0);
    }
    n = fs.readlinkat(link, "", target, sizeof target);
  }
  const int error = errno;
  close(link);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
    errno = n < 0 ? error : ENAMETOOLONG;
    return -1;
  }
  target[n] = '\0';
  linkOwner = st.st_uid;
  return fs.openat(target[0] == '/' ? AT_FDCWD : dir, target, flags, 0);
}

}  // namespace

std::u16string AbsoluteFileName(std::u16string_view fileName) {
  std::string native = ToNativePath(fileName);
  if (native.empty() || native[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) native = std::string(cwd) + "/" + native;
  }
  std::string normal = std::filesystem::path(native).lexically_normal().native();
  if (normal.size() > 1 && normal.back() == '/' && (native.empty() || native.back() != '/')) normal.pop_back();
  return FromNativePath(normal);
}

bool FileExists(std::u16string_view fileName) {
  struct stat st {};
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
    error = ENOMEM;
  }
  fs.close(fd);
  if (error != 0) ThrowCannotOpen(fileName, error);
  return bytes;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// The process id in a temporary name: -1 when the name is none of ours, 0 when it is of the
// older shape without one.
long TemporaryFileProcess(std::u16string_view name) {
  constexpr std::u16string_view kEnd = u".tmp";
  constexpr std::u16string_view kDotMark = u".codeshift-";
  static_assert(kDotMark.size() == kMark.size() + 1);
  const size_t tail = kDotMark.size() + kRandomLength + kEnd.size();
  if (name.size() < 2 + tail || name.front() != u'.') return -1;
  if (name.substr(name.size() - kEnd.size()) != kEnd) return -1;
  const std::u16string_view random = name.substr(name.size() - kEnd.size() - kRandomLength, kRandomLength);
  for (char16_t c : random)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))) return -1;
  std::u16string_view head = name.substr(0, name.size() - kEnd.size() - kRandomLength);
  if (head.ends_with(kDotMark)) return head.size() >= 2 + kDotMark.size() ? 0 : -1;
  // ".base.codeshift-PID-"
  if (!head.ends_with(u'-')) return -1;
  head.remove_suffix(1);
  long pid = 0;
  size_t digits = 0;
  while (digits < head.size() && digits < kPidRoom && head[head.size() - 1 - digits] >= u'0' &&
         head[head.size() - 1 - digits] <= u'9')
    ++digits;
  if (digits == 0 || digits >= kPidRoom) return -1;
  for (size_t k = head.size() - digits; k < head.size(); ++k) pid = pid * 10 + (head[k] - u'0');
  head.remove_suffix(digits);
  if (pid <= 0 || !head.ends_with(kDotMark) || head.size() < 2 + kDotMark.size()) return -1;
  return pid;
}

}  // namespace

bool IsTemporaryFileName(std::u16string_view name) { return TemporaryFileProcess(name) >= 0; }

// A folder opened for listing or flushing, reached as the writer reaches it; -1 on failure.
static int OpenFolderWithoutLinks(std::u16string_view dir) {
  const std::string native = ToNativePath(dir);
  const PathAt at(native);
  if (at.error() != 0) return -1;
  return OpenAt(at, at.direct() ? native.c_str() : at.rest().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

void RemoveStaleTemporaryFiles(std::u16string_view dir) {
  const int fd = OpenFolderWithoutLinks(dir);
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    FileSystem().close(fd);
    return;
  }
  const pid_t self = getpid();
  while (const dirent* entry = readdir(listing)) {
    const long pid = TemporaryFileProcess(FromNativePath(entry->d_name));
    // Only a process that is gone for certain: one that lives (or that we may not signal)
    // may still be writing it.
    if (pid <= 0 || pid == self || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (FileSystem().fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      FileSystem().unlinkat(fd, entry->d_name, 0);
  }
  closedir(listing);
}

// ---------------------------------------------------------------------------------------

FileReader::Status FileReader::Open(std::u16string_view fileName, std::optional<std::u16string_view> root,
                                    FolderHandles* folders) {
  Close();
  const FileSystemCalls& fs = FileSystem();
  fileName_.assign(fileName);
  error_ = 0;
  atEnd_ = false;
  offset_ = 0;
  const std::string native = ToNativePath(fileName);
  std::optional<PathAt> at;
  std::string_view relative;
  const std::string nativeRoot = root ? ToNativePath(*root) : std::string();
  const bool beneath = root && RelativeBelow(nativeRoot, native, relative);
  if (beneath)
    at.emplace(nativeRoot, relative, folders);
  else
    at.emplace(native);
  if (at->error() != 0) {
    // A folder on the way swapped for a link is no way to the file.
    error_ = at->error();
    return error_ == ELOOP ? Status::Failed : Status::Missing;
  }
  const char* path = at->direct() ? native.c_str() : at->rest().c_str();
  // Without waiting: a FIFO put in the file's place would block a plain open.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  std::optional<uid_t> linkOwner;  // the owner the opened file must have
  if (beneath) {
    fd_ = fs.openat(at->dir(), path, kFlags | O_NOFOLLOW, 0);
    if (fd_ < 0 && errno == ELOOP) fd_ = OpenLinkTarget(at->dir(), path, kFlags, linkOwner);
  } else {
    fd_ = OpenAt(*at, path, kFlags, 0);
  }
  if (fd_ < 0) {
    error_ = errno;
    struct stat st {};
    if (StatAt(*at, path, &st, true) != 0) return Status::Missing;
    if (!S_ISREG(st.st_mode)) {
      error_ = 0;
      return Status::Missing;
    }
    return Status::Failed;
  }
  if (fs.fstat(fd_, &info_) != 0) {
    error_ = errno;
    Close();
    return Status::Failed;
  }
  if (!S_ISREG(info_.st_mode)) {
    Close();
    error_ = 0;
    return Status::Missing;
  }
  if (linkOwner && info_.st_uid != *linkOwner) {
    Close();
    return Status::Refused;
  }
  return Status::Opened;
}

void FileReader::ThrowOpenError() const { ThrowCannotOpen(fileName_, error_); }

bool FileReader::ChangedSinceOpen() const {
  struct stat now {};
  if (fd_ < 0 || FileSystem().fstat(fd_, &now) != 0) return true;
  return now.st_size != info_.st_size || now.st_mtim.tv_sec != info_.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != info_.st_mtim.tv_nsec;
}

size_t FileReader::Read(char* buffer, size_t size) {
  size_t got = 0;
  while (got < size && !atEnd_) {
    const ssize_t n = FileSystem().read(fd_, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    // A file system that honours the no-waiting open for regular files: wait from now on.
    if (n < 0 && errno == EAGAIN && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) == 0) continue;
    if (n < 0) ThrowCannotOpen(fileName_, errno);
    if (n == 0) {
      atEnd_ = true;
      break;
    }
    got += static_cast<size_t>(n);
    offset_ += static_cast<std::uint64_t>(n);
    // A regular file reads short only at its end; no further call is needed to see it.
    if (got < size && offset_ >= static_cast<std::uint64_t>(info_.st_size)) atEnd_ = true;
  }
  return got;
}

void FileReader::Close() {
  if (fd_ >= 0) FileSystem().close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------------------------------

namespace {

// A file system without Unix permissions (FAT through FUSE, some network shares) refuses mode
// changes; as with cp, the file is written all the same. Its temporary file was made private
// (0600), so it is never more readable than meant.
bool PermissionsUnsupported(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP; }

}  // namespace

SafeFileWriter::SafeFileWriter(std::u16string_view fileName, unsigned newFileMode,
                               std::optional<std::u16string_view> root, const FileReader* source,
                               FolderHandles* folders, bool absent)
    : fileName_(fileName) {
  const FileSystemCalls& fs = FileSystem();
  std::string target = ToNativePath(fileName);
  struct stat st {};
  bool exists = false;
  std::string_view relative;
  const std::string nativeRoot = root ? ToNativePath(*root) : std::string();
  if (root && RelativeBelow(nativeRoot, target, relative)) {
    // Below the root nothing is followed: the folders on the way are real ones, and a link in
    // the file's place is replaced as a name, never written through.
    at_ = std::make_unique<PathAt>(nativeRoot, relative, folders);
    if (at_->error() == ELOOP) FailLinkOnTheWay();
    if (at_->error() != 0) Fail(at_->error());
    if (absent) {
      // Nothing to look at: the name is new.
    } else if (fs.fstatat(at_->dir(), at_->rest().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = !S_ISLNK(st.st_mode);
    } else if (errno != ENOENT) {
      Fail(errno);
    }
  } else {
    // Through a chain of links to the file it ends in; a link that leads nowhere is replaced
    // itself.
    int links = 0;
    // The system's own limit of links followed in one path: a loop of links ends there.
    constexpr int kMaxLinks = 40;
    for (std::string path = target;;) {
      const PathAt at(path);
      const char* p = at.direct() ? path.c_str() : at.rest().c_str();
      if (at.error() != 0 || StatAt(at, p, &st, false) != 0) {
        const int error = at.error() != 0 ? at.error() : errno;
        // A link whose end cannot be examined is kept: only one that leads nowhere is replaced.
        if (links > 0 && error != ENOENT) Fail(error);
        break;  // nothing of that name: the creation tells why it cannot be made
      }
      if (!S_ISLNK(st.st_mode)) {
        target = path;
        exists = true;
        break;
      }
      if (++links > kMaxLinks) Fail(ELOOP);  // replacing a link of the loop would lose it
      char link[PATH_MAX];
      const ssize_t n = fs.readlinkat(at.direct() ? AT_FDCWD : at.dir(), p, link, sizeof link);
      if (n < 0) Fail(errno);
      if (n == 0 || static_cast<size_t>(n) >= sizeof link) Fail(ENAMETOOLONG);
      const std::string_view to(link, static_cast<size_t>(n));
      path = to.front() == '/' || path.find('/') == std::string::npos
                 ? std::string(to)
                 : std::string(DirectoryOf(path)) + "/" + std::string(to);
    }
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    // A device, FIFO or socket is never replaced by a file, nor written to.
    if (!S_ISREG(st.st_mode)) FailNotRegular(target);
    replacing_ = true;
    replaced_ = IdentityOf(st);
    target_ = target;
  }
  if (!at_) {
    at_ = std::make_unique<PathAt>(target, kTemporaryRoom);
    if (at_->error() != 0) Fail(at_->error());
  }
  const std::string& rest = at_->rest();  // the whole path when it needed no handle
  if (replacing_) {
    // A write-protected file stays protected, as it would against a direct write.
    const int denied = at_->direct() ? fs.access(rest.c_str(), W_OK) : fs.faccessat(at_->dir(), rest.c_str(), W_OK, 0);
    if (denied != 0) Fail(errno);
  }

  // Private while written: a replaced file's mode, owner and group come before its content.
  const mode_t mode = replacing_ ? 0600 : static_cast<mode_t>(newFileMode & 07777);
  if (UnnamedFilesUsable()) {
    // Unnamed: nothing is left behind by a process killed part-way, and nobody can open it,
    // so a new file may have its final mode at once.
    const std::string dir(DirectoryOf(rest));
    fd_ = OpenAt(*at_, dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail(errno);
  }
  if (fd_ < 0) {
    for (int attempt = 0; fd_ < 0; ++attempt) {
      std::string temp = TemporaryName(rest);
      const SignalsHeld held;
      fd_ = OpenAt(*at_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        temp_ = std::move(temp);
        slot_ = Register(at_->dir(), temp_);
      } else if (errno != EEXIST || attempt > 100) {
        Fail(errno);
      }
    }
    if (!replacing_ && fs.fchmod(fd_, mode & ~ProcessUmask()) != 0 && !PermissionsUnsupported(errno)) Fail(errno);
  }
  if (replacing_) {
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    replacedLinks_ = st.st_nlink;
    if (fs.fchown(fd_, st.st_uid, st.st_gid) != 0) {
      ownerLost_ = st.st_uid != fs.geteuid() && errno != ENOSYS && errno != EOPNOTSUPP;
      fs.fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
    }
    // Before the mode: setting an ACL sets the mode's bits as well.
    KeepAttributes(root.has_value(), source);
    // In a run no output is more readable than its source: the replaced file's own mode,
    // less what the source's lacks.
    const mode_t keep = (st.st_mode & 07777) & (root ? static_cast<mode_t>(newFileMode) : 07777);
    if (fs.fchmod(fd_, keep) != 0 && !PermissionsUnsupported(errno)) Fail(errno);
  }
}

SafeFileWriter::~SafeFileWriter() { Discard(); }

namespace {

// An attribute the file system or the writer's rights do not allow: the file goes without
// it, as with cp --preserve=xattr.
bool AttributeRefused(int error) { return error == EPERM || error == EOPNOTSUPP || error == EACCES; }

// The value of attribute `name` of `fd`; nullopt when it has none or it cannot be read.
std::optional<std::string> AttributeValue(int fd, const char* name) {
  const FileSystemCalls& fs = FileSystem();
  std::string value(256, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = fs.fgetxattr(fd, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
    const ssize_t size = fs.fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    value.resize(static_cast<size_t>(size) + 1);  // it may grow meanwhile
  }
  return std::nullopt;
}

constexpr std::string_view kAccessAcl = "system.posix_acl_access";

}  // namespace

// Hands the replaced file's extended attributes and harmless attribute flags on to the new
// one. Left out: file capabilities (a privilege the kernel drops at the first write anyway,
// never meant for a text) and, in a run, an ACL that could open the text to someone its
// source is closed to. The rule there is deliberately simple: the ACL is kept when the
// source is the replaced file itself (a run in place) or carries the very same ACL;
// otherwise the new file goes without it and has the plain mode, which is never more than
// the source's (see the mode in the constructor).
void SafeFileWriter::KeepAttributes(bool inRun, const FileReader* source) {
  const FileSystemCalls& fs = FileSystem();
  int from = -1;
  bool own = false;
  const bool sourceIsReplaced =
      source != nullptr && source->Descriptor() >= 0 && IdentityOf(source->Info()) == replaced_;
  if (sourceIsReplaced) {
    from = source->Descriptor();  // a run in place: no second open
  } else {
    // The replaced file itself, not followed: a file we may write but not read keeps what
    // it cannot tell.
    from = OpenAt(*at_, at_->rest().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (from < 0) return;
    own = true;
    struct stat now {};
    if (fs.fstat(from, &now) != 0 || !(IdentityOf(now) == replaced_)) {
      fs.close(from);
      return;  // swapped meanwhile: not the file being replaced
    }
  }
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) FileSystem().close(fd);
    }
  } closer{from, own};

  // The harmless attribute flags (no dump, no access times, no copy-on-write, which must be
  // set while the file is empty); never immutable or append-only, which would stop the
  // replacement itself. Refused flags are no error.
  constexpr int kKeptFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOW_FL;
  int flags = 0;
  if (fs.ioctlFlags(from, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kKeptFlags) != 0) {
    int ownFlags = 0;
    if (fs.ioctlFlags(fd_, FS_IOC_GETFLAGS, &ownFlags) == 0) {
      ownFlags |= flags & kKeptFlags;
      fs.ioctlFlags(fd_, FS_IOC_SETFLAGS, &ownFlags);
    }
  }

  std::string names(1024, '\0');
  ssize_t n = fs.flistxattr(from, names.data(), names.size());
  if (n < 0 && errno == ERANGE) {
    const ssize_t size = fs.flistxattr(from, nullptr, 0);
    if (size > 0) {
      names.resize(static_cast<size_t>(size));
      n = fs.flistxattr(from, names.data(), names.size());
    }
  }
  if (n <= 0) return;  // none, or a file system without them
  names.resize(static_cast<size_t>(n));
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name.empty() || name == "security.capability") continue;
    const std::optional<std::string> value = AttributeValue(from, name.c_str());
    if (!value) continue;  // gone meanwhile
    if (inRun && !sourceIsReplaced && name == kAccessAcl) {
      const std::optional<std::string> sourceAcl = source != nullptr && source->Descriptor() >= 0
                                                       ? AttributeValue(source->Descriptor(), name.c_str())
                                                       : std::nullopt;
      if (sourceAcl != value) continue;
    }
    if (fs.fsetxattr(fd_, name.c_str(), value->data(), value->size(), 0) != 0 && !AttributeRefused(errno)) Fail(errno);
  }
}

void SafeFileWriter::Discard() {
  if (fd_ >= 0) FileSystem().close(fd_);
  fd_ = -1;
  if (!temp_.empty()) UnlinkAt(*at_, temp_.c_str());
  temp_.clear();
  Unregister(slot_);
}

void SafeFileWriter::Fail(int error) {
  Discard();
  throw util::AppError(util::msg::kCannotCreateFile, AbsoluteFileName(fileName_), error);
}

void SafeFileWriter::FailLinkOnTheWay() {
  throw util::AppError(util::msg::kLinkOnTheWay, AbsoluteFileName(fileName_), 0);
}

void SafeFileWriter::FailNotRegular(const std::string& target) {
  throw util::AppError(util::msg::kNotRegularFile, AbsoluteFileName(fileName_), 0,
                       {AbsoluteFileName(FromNativePath(target))});
}

void SafeFileWriter::FailTrash(int error) {
  Discard();
  throw util::AppError(util::msg::kCannotTrash, AbsoluteFileName(FromNativePath(target_)), error);
}

void SafeFileWriter::Write(std::string_view bytes) {
  const FileSystemCalls& fs = FileSystem();
  while (!bytes.empty()) {
    const ssize_t n = fs.write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) Fail(ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Gives the unnamed file a hidden name beside the destination, to be renamed over it.
void SafeFileWriter::LinkTemporaryName() {
  for (int attempt = 0;; ++attempt) {
    std::string temp = TemporaryName(at_->rest());
    const SignalsHeld held;
    if (LinkUnnamed(fd_, *at_, temp.c_str()) == 0) {
      temp_ = std::move(temp);
      slot_ = Register(at_->dir(), temp_);
      return;
    }
    if (errno != EEXIST || attempt > 100) Fail(errno);
  }
}

FileIdentity SafeFileWriter::Identity() const {
  if (identity_ == FileIdentity{} && fd_ >= 0) {
    struct stat st {};
    if (FileSystem().fstat(fd_, &st) == 0) identity_ = IdentityOf(st);
  }
  return fd_ >= 0 ? identity_ : FileIdentity{};
}

FileIdentity SafeFileWriter::Commit(bool flushed) {
  const FileSystemCalls& fs = FileSystem();
  // Only a file that replaces an earlier one is flushed before it takes its name: that is
  // what keeps the earlier content safe from a crash. A new file has nothing to protect,
  // and a flush per file would dominate runs over thousands of small files.
  if (replacing_ && !flushed && fs.fsync(fd_) != 0) Fail(errno);
  const FileIdentity identity = Identity();
  if (temp_.empty()) {
    if (!replacing_) {
      // A new file takes its name in one step; a name that appeared meanwhile is replaced.
      if (LinkUnnamed(fd_, *at_, at_->rest().c_str()) == 0) {
        const int fd = std::exchange(fd_, -1);
        if (fs.close(fd) != 0) {
          const int error = errno;
          UnlinkAt(*at_, at_->rest().c_str());
          Fail(error);
        }
        return identity;
      }
      if (errno != EEXIST) Fail(errno);
    }
    LinkTemporaryName();
  }
  const int fd = std::exchange(fd_, -1);
  if (fs.close(fd) != 0) Fail(errno);
  TrashEntry trash;
  if (replacing_ && trashReplaced_) {
    const int error =
        trash.LinkIn(at_->dir(), at_->rest(), ToNativePath(AbsoluteFileName(FromNativePath(target_))), replaced_);
    if (error != 0) FailTrash(error);
  }
  if (RenameAt(*at_, temp_.c_str(), at_->rest().c_str()) != 0) {
    const int error = errno;
    trash.Withdraw();
    Fail(error);
  }
  temp_.clear();
  Unregister(slot_);
  return identity;
}

bool FlushTogether(std::span<SafeFileWriter* const> writers) {
  const FileSystemCalls& fs = FileSystem();
  // A run writes below one or two folders: a few file systems at most.
  constexpr size_t kMaxFileSystems = 8;
  std::uint64_t flushed[kMaxFileSystems];
  size_t count = 0;
  for (SafeFileWriter* writer : writers) {
    const FileIdentity file = writer->Identity();
    if (file == FileIdentity{}) return false;
    if (std::find(flushed, flushed + count, file.device) != flushed + count) continue;
    if (count == kMaxFileSystems) return false;
    if (fs.syncfs(writer->fd_) != 0) return false;
    flushed[count++] = file.device;
  }
  return true;
}

FileSystemFlush::~FileSystemFlush() {
  for (const Noted& n : noted_) FileSystem().close(n.fd);
}

void FileSystemFlush::Add(std::u16string_view dir) {
  const int fd = OpenFolderWithoutLinks(dir);
  if (fd < 0) return;
  struct stat st {};
  const bool known = FileSystem().fstat(fd, &st) != 0 ||
                     std::any_of(noted_.begin(), noted_.end(),
                                 [&st](const Noted& n) { return n.device == static_cast<std::uint64_t>(st.st_dev); });
  if (known) {
    FileSystem().close(fd);
    return;
  }
  noted_.push_back({static_cast<std::uint64_t>(st.st_dev), fd, std::u16string(dir)});
}

int FileSystemFlush::FlushAll(std::u16string& folder) {
  for (const Noted& n : noted_) {
    if (FileSystem().syncfs(n.fd) != 0) {
      folder = n.dir;
      return errno;
    }
  }
  return 0;
}

void WriteFileSafely(std::u16string_view fileName, std::string_view bytes) {
  SafeFileWriter writer(fileName);
  writer.Write(bytes);
  writer.Commit();
}

}  // namespace fs
