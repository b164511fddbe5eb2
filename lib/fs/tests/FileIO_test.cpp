// Reading and the safe write: exact bytes, the system's error texts, what is left on disk
// when a system call fails part-way or the process is killed, modes, owners, deep paths.
#include "fs/FileIO.h"

#include "fs/DirListing.h"
#include "fs/Directories.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "fs/PathAt.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"
#include "util/Errors.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using fs::FromNativePath;
using testsupport::TempDir;

namespace {

// Native bytes to the UTF-16 path the API takes, so file names need not be UTF-8.
std::u16string U(const std::string& native) { return FromNativePath(native); }

// The names in a folder as a sorted set, without "." and ".."; comparing it with an exact set
// proves that no temporary file or other leftover sits beside the expected names.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

using testsupport::ErrorOf;
using testsupport::Raised;
using testsupport::RaisedBy;
using util::msg::kCannotCreateFile;
using util::msg::kCannotOpenFile;

// The permission bits together with setuid, setgid and sticky (07777), following links; a failed
// stat leaves the zeroed struct, which gives 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Makes the n-th call (counting from 1) of a replaced system call fail with `error`.
struct FailOn {
  // Shared through statics because the replacement calls are captureless lambdas with no state of
  // their own. Each call decrements the count, and only the call that brings it to zero fails.
  // With 2, the first call leaves 1 and goes through, the second reaches 0 and fails, and a third
  // reaches -1 and goes through again.
  static inline int countdown = 0;
  // The errno that the failing call leaves behind.
  static inline int error = 0;
  static bool Now() {
    if (--countdown != 0) return false;
    errno = error;
    return true;
  }
};

}  // namespace

// Content with NUL, 0xFF and CR LF must come back byte for byte, with no text conversion and no
// stop at NUL; an empty file reads as empty; the Latin-1 name reaches the file unchanged.
TEST(FileIO, ReadsEveryByteOfAnyFileName) {
  TempDir dir;
  const std::string bytes = std::string("a\0\xFF\r\n", 5) + std::string(100000, 'x');
  dir.write("plain.txt", bytes);
  dir.write("empty", "");
  dir.write("caf\xE9.txt", "latin-1 name");
  for (const auto& [name, content] : {std::pair{"plain.txt", bytes}, {"empty", ""}, {"caf\xE9.txt", "latin-1 name"}}) {
    EXPECT_EQ(fs::ReadWholeFile(U(dir.file(name))), content) << name;
  }
  EXPECT_TRUE(fs::FileExists(U(dir.file("caf\xE9.txt"))));
  // FileExists is false for a folder as well as for a missing name.
  EXPECT_FALSE(fs::FileExists(U(dir.path())));
  EXPECT_FALSE(fs::FileExists(U(dir.file("missing"))));
}

TEST(FileIO, ReadsFilesWhoseSizeIsNotKnownBeforehand) {
  TempDir dir;
  std::string bytes;
  // Numbered lines until at least 5 MiB (5u << 20 = 5242880 bytes).
  for (int i = 0; bytes.size() < (5u << 20); ++i) bytes += std::to_string(i) + "\n";
  dir.write("big.txt", bytes);
  fs::FileSystemCallsGuard guard;
  // With fstat failing, the reader cannot size its buffer from the file and must read on until end
  // of file; the whole content must still arrive.
  fs::FileSystem().fstat = [](int, struct stat*) {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(fs::ReadWholeFile(U(dir.file("big.txt"))), bytes);
}

TEST(FileIO, ReadErrorsNameTheAbsoluteFileAndTheCause) {
  TempDir dir;
  dir.write("sub/file.txt", "x");
  // Raised compares the message id, the absolute path and the errno.
  EXPECT_EQ(RaisedBy([&] { fs::ReadWholeFile(U(dir.file("missing.txt"))); }),
            Raised(kCannotOpenFile, dir.file("missing.txt"), ENOENT));
  // The text as the command line and the windows show it untranslated.
  EXPECT_EQ(ErrorOf([&] { fs::ReadWholeFile(U(dir.file("missing.txt"))); }),
            "Cannot open file \"" + dir.file("missing.txt") + "\". No such file or directory");
  EXPECT_EQ(RaisedBy([&] { fs::ReadWholeFile(U(dir.file("sub"))); }), Raised(kCannotOpenFile, dir.file("sub"), EISDIR));

  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.file("sub"));
  // From Sub, "./../sub//gone.txt" is reported as dir/sub/gone.txt: ".", ".." and the doubled
  // slash are gone from the name in the message.
  EXPECT_EQ(RaisedBy([&] { fs::ReadWholeFile(u"./../sub//gone.txt"); }),
            Raised(kCannotOpenFile, dir.file("sub/gone.txt"), ENOENT));
  // Only EXPECTs come before it, so the old directory is always restored.
  std::filesystem::current_path(cwd);

  fs::FileSystemCallsGuard guard;
  // A failing read is reported with the same "cannot open" message as a failing open, carrying the
  // read's own errno.
  fs::FileSystem().read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(RaisedBy([&] { fs::ReadWholeFile(U(dir.file("sub/file.txt"))); }),
            Raised(kCannotOpenFile, dir.file("sub/file.txt"), EIO));
}

TEST(FileIO, SafeWriteCreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  // The length is given explicitly so that the NUL in the middle is kept.
  fs::WriteFileSafely(U(dir.file("new.txt")), std::string("one\0two", 7));
  EXPECT_EQ(dir.read("new.txt"), std::string("one\0two", 7));
  // The umask can only be read by setting it, so the second call puts it back. With 022 a new file
  // gets 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(dir.file("new.txt")), 0666u & ~mask);

  dir.write("old.txt", "old content");
  ::chmod(dir.file("old.txt").c_str(), 0640);
  // The replaced file keeps its 0640 rather than taking the default mode.
  fs::WriteFileSafely(U(dir.file("old.txt")), "new");
  EXPECT_EQ(dir.read("old.txt"), "new");
  EXPECT_EQ(ModeOf(dir.file("old.txt")), 0640u);

  dir.write("caf\xE9.txt", "x");
  fs::WriteFileSafely(U(dir.file("caf\xE9.txt")), "non-UTF-8 name");
  EXPECT_EQ(dir.read("caf\xE9.txt"), "non-UTF-8 name");
  // Exactly three names: none of the writes left a temporary file behind.
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"new.txt", "old.txt", "caf\xE9.txt"}));
}

TEST(FileIO, SafeWriteGoesThroughASymbolicLink) {
  TempDir dir;
  dir.write("real.txt", "old");
  std::filesystem::create_symlink("real.txt", dir.file("link.txt"));
  fs::WriteFileSafely(U(dir.file("link.txt")), "new");
  // The link stays a link and its target receives the content.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(dir.read("real.txt"), "new");
}

// Each case breaks one system call at one moment. Whatever fails, the caller gets "cannot create"
// with the destination and the injected errno, the old content stays, and the folder holds only
// the destination.
TEST(FileIO, AFailingSystemCallLeavesTheEarlierFileUntouched) {
  struct Case {
    const char* name;
    int callNumber;  // which call of the replaced function fails
    int error;
    // A plain function pointer, so the lambdas capture nothing; they reach the real calls through
    // RealFileSystemCalls and the countdown through FailOn's statics.
    void (*install)(fs::FileSystemCalls&);
  };
  const Case cases[] = {
      {"disk full at once", 1, ENOSPC,
       [](fs::FileSystemCalls& fs) {
         fs.write = [](int fd, const void* b, size_t n) -> ssize_t {
           return FailOn::Now() ? -1 : fs::RealFileSystemCalls().write(fd, b, n);
         };
       }},
      {"disk full after a first piece", 2, ENOSPC,
       [](fs::FileSystemCalls& fs) {
         // With a countdown of 2, one write goes through first, so the failure comes after data
         // has already been written.
         fs.write = [](int fd, const void* b, size_t n) -> ssize_t {
           return FailOn::Now() ? -1 : fs::RealFileSystemCalls().write(fd, b, n);
         };
       }},
      {"flush fails", 1, EIO,
       [](fs::FileSystemCalls& fs) {
         fs.fsync = [](int fd) { return FailOn::Now() ? -1 : fs::RealFileSystemCalls().fsync(fd); };
       }},
      {"rename refused", 1, EACCES,
       [](fs::FileSystemCalls& fs) {
         fs.rename = [](const char* a, const char* b) {
           return FailOn::Now() ? -1 : fs::RealFileSystemCalls().rename(a, b);
         };
       }},
      {"temporary file refused", 1, EROFS,
       [](fs::FileSystemCalls& fs) {
         fs.open = [](const char* p, int f, mode_t m) {
           return FailOn::Now() ? -1 : fs::RealFileSystemCalls().open(p, f, m);
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("dest.txt", "precious");
    fs::FileSystemCallsGuard guard;
    c.install(fs::FileSystem());
    // Set after the calls are installed and before the writer exists, so only the writer's own
    // calls are counted.
    FailOn::countdown = c.callNumber;
    FailOn::error = c.error;
    // The constructor, both writes and Commit all run inside RaisedBy, so the failure may surface
    // from any of them.
    EXPECT_EQ(RaisedBy([&] {
                fs::SafeFileWriter writer(U(dir.file("dest.txt")));
                writer.Write("first piece ");
                writer.Write("second piece");
                writer.Commit();
              }),
              Raised(kCannotCreateFile, dir.file("dest.txt"), c.error));
    EXPECT_EQ(dir.read("dest.txt"), "precious");
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"dest.txt"});
  }
}

TEST(FileIO, SafeWriteErrorsOfTheDestination) {
  TempDir dir;
  dir.write("folder/inner.txt", "x");
  // Missing parent folders are not created: ENOENT.
  EXPECT_EQ(RaisedBy([&] { fs::WriteFileSafely(U(dir.file("no/such/file.txt")), "x"); }),
            Raised(kCannotCreateFile, dir.file("no/such/file.txt"), ENOENT));
  // A folder as destination gives EISDIR, and its contents stay as they were.
  EXPECT_EQ(RaisedBy([&] { fs::WriteFileSafely(U(dir.file("folder")), "x"); }),
            Raised(kCannotCreateFile, dir.file("folder"), EISDIR));
  EXPECT_EQ(dir.read("folder/inner.txt"), "x");
  {
    // A writer destroyed without Commit leaves neither the destination nor a temporary file.
    fs::SafeFileWriter abandoned(U(dir.file("abandoned.txt")));
    abandoned.Write("never committed");
  }
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"folder"});
}

TEST(FileIO, WriteProtectedFileStaysProtected) {
  TempDir dir;
  dir.write("ro.txt", "keep");
  ::chmod(dir.file("ro.txt").c_str(), 0444);
  fs::FileSystemCallsGuard guard;
  if (geteuid() == 0) {  // root may write any file: let the access check answer as for a user
    fs::FileSystem().access = [](const char*, int) {
      errno = EACCES;
      return -1;
    };
  }
  // The folder would allow a file to be renamed over ro.txt; the writer refuses all the same
  // because the file itself is not writable.
  EXPECT_EQ(RaisedBy([&] { fs::WriteFileSafely(U(dir.file("ro.txt")), "x"); }),
            Raised(kCannotCreateFile, dir.file("ro.txt"), EACCES));
  EXPECT_EQ(dir.read("ro.txt"), "keep");
}

namespace {

// Global so that the captureless write replacement can record into it: the file's mode at its
// first write, or -1 until a write happens.
int ModeAtFirstWrite = -1;

// The destination and the names beside it, for the tests of what a writer leaves behind.
struct DestinationFolder {
  // dir is declared before dest, so it is built first and dest can ask it for the file's name.
  TempDir dir;
  std::string dest = dir.file("dest.txt");
};

// Refuses unnamed temporary files, as file systems without them do.
void RefuseUnnamedFiles(fs::FileSystemCalls& fs) {
  fs.open = [](const char* path, int flags, mode_t mode) {
    // On Linux O_TMPFILE includes the O_DIRECTORY bits, so a plain bit test would also catch
    // ordinary folder opens; only a full match is refused, which forces the writer onto named
    // temporary files.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return fs::RealFileSystemCalls().open(path, flags, mode);
  };
}

}  // namespace

TEST(FileIO, DestinationsThatAreNoRegularFileAreRefused) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir.file("fifo"), dir.file("to-fifo.txt"));
  // Creating a character device usually needs privilege; without it the device case is skipped.
  const bool device = mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (device) std::filesystem::create_symlink(dir.file("null"), dir.file("to-device.txt"));
  struct Case {
    const char* name;
    const char* target;  // what the destination is or leads to
  };
  const Case cases[] = {{"fifo", "fifo"}, {"to-fifo.txt", "fifo"}, {"to-device.txt", "null"}};
  for (const Case& c : cases) {
    if (!device && std::string(c.target) == "null") continue;
    SCOPED_TRACE(c.name);
    // The message names where the link ends, not the link itself: dir/fifo for to-fifo.txt.
    EXPECT_EQ(ErrorOf([&] { fs::WriteFileSafely(U(dir.file(c.name)), "x"); }),
              "Cannot create file \"" + dir.file(c.name) + "\". \"" + dir.file(c.target) + "\" is not a regular file");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file(c.target).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
    // Nothing was replaced: the destination is still the FIFO or the link it was.
    ASSERT_EQ(::lstat(dir.file(c.name).c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
  // A link that leads nowhere is replaced by the file, as before.
  std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling.txt"));
  // Unlike a live link, a dangling link is itself replaced by a regular file.
  fs::WriteFileSafely(U(dir.file("dangling.txt")), "x");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("dangling.txt")));
  EXPECT_EQ(dir.read("dangling.txt"), "x");
}

namespace {

// The message `write` raises, got in a child process so that a writer that never returns
// fails the test instead of hanging it.
std::string ErrorInChild(const std::function<void()>& write) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "<no pipe>";
  const pid_t child = fork();
  if (child == 0) {
    // After ten seconds a child stuck in an endless loop is killed by SIGALRM, and the parent
    // reports the signal.
    alarm(10);
    const std::string message = ErrorOf(write);
    ssize_t ignored = ::write(pipeFds[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  // The parent closes its write end, or read would never see end of file once the child exits.
  close(pipeFds[1]);
  std::string message;
  char buffer[512];
  // Reads until the child's exit closes the pipe.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A killed child yields "<killed by signal N>" instead of a message.
  if (WIFSIGNALED(status)) return "<killed by signal " + std::to_string(WTERMSIG(status)) + ">";
  return message;
}

}  // namespace

TEST(FileIO, ALoopOfLinksIsRefusedAndKept) {
  TempDir dir;
  std::filesystem::create_symlink("self.txt", dir.file("self.txt"));
  std::filesystem::create_symlink("two.txt", dir.file("one.txt"));
  // One link that points to itself, and a two-link cycle with one relative and one absolute
  // target.
  std::filesystem::create_symlink(dir.file("one.txt"), dir.file("two.txt"));
  for (const char* name : {"self.txt", "one.txt", "two.txt"}) {
    SCOPED_TRACE(name);
    // Each must fail with the text for ELOOP; the child process puts a limit on any writer that
    // would follow links forever.
    EXPECT_EQ(ErrorInChild([&] { fs::WriteFileSafely(U(dir.file(name)), "x"); }),
              "Cannot create file \"" + dir.file(name) + "\". Too many levels of symbolic links");
  }
  // All three links are unchanged and nothing was added.
  EXPECT_EQ(std::filesystem::read_symlink(dir.file("self.txt")), "self.txt");
  EXPECT_EQ(std::filesystem::read_symlink(dir.file("one.txt")), "two.txt");
  EXPECT_EQ(std::filesystem::read_symlink(dir.file("two.txt")), dir.file("one.txt"));
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"self.txt", "one.txt", "two.txt"}));
}

TEST(FileIO, ALinkWhoseEndCannotBeExaminedIsKept) {
  struct Case {
    const char* name;
    void (*install)(fs::FileSystemCalls&);
    int error;
  };
  const Case cases[] = {
      {"end in a folder we may not enter",
       [](fs::FileSystemCalls& fs) {
         fs.lstat = [](const char* path, struct stat* st) {
           // Only paths ending in real.txt fail, so the link itself can still be examined while
           // its end cannot.
           if (std::string_view(path).ends_with("real.txt")) {
             errno = EACCES;
             return -1;
           }
           return fs::RealFileSystemCalls().lstat(path, st);
         };
       },
       EACCES},
      {"link unreadable",
       [](fs::FileSystemCalls& fs) {
         // The link's content cannot be read, so where it leads is unknown.
         fs.readlinkat = [](int, const char*, char*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       },
       EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("private/real.txt", "precious");
    std::filesystem::create_symlink("private/real.txt", dir.file("link.txt"));
    fs::FileSystemCallsGuard guard;
    c.install(fs::FileSystem());
    // Either way the write fails with that errno instead of replacing the link; link, target and
    // folder stay as they were.
    EXPECT_EQ(RaisedBy([&] { fs::WriteFileSafely(U(dir.file("link.txt")), "x"); }),
              Raised(kCannotCreateFile, dir.file("link.txt"), c.error));
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("link.txt")), "private/real.txt");
    EXPECT_EQ(dir.read("private/real.txt"), "precious");
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"link.txt", "private"}));
  }
}

TEST(FileIO, TheTemporaryFileIsPrivateAndHasItsFinalModeBeforeItsContent) {
  struct Case {
    const char* name;
    bool unnamed;   // the file system offers unnamed temporary files
    bool existing;  // a file is replaced
    unsigned mode;  // of the replaced file, or asked for a new one
    unsigned expected;
  };
  // A umask of 022 holds for every case and is restored at the end; it turns the 0777 asked for a
  // new file into 0755 (0777 & ~022).
  const mode_t mask = umask(022);
  const Case cases[] = {
      {"replaced 0600", true, true, 0600, 0600},
      {"replaced 0640, named", false, true, 0640, 0640},
      {"new, source 0640", true, false, 0640, 0640},
      {"new, source 0600, named", false, false, 0600, 0600},
      {"new, source 0777, named", false, false, 0777, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DestinationFolder d;
    if (c.existing) {
      d.dir.write("dest.txt", "secret");
      ::chmod(d.dest.c_str(), c.mode);
    }
    fs::FileSystemCallsGuard guard;
    // Static so that the captureless open can record the mode of a created file; -1 means no file
    // was created.
    static int createdMode;
    createdMode = -1;
    if (!c.unnamed) {
      fs::FileSystem().open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
          errno = EOPNOTSUPP;
          return -1;
        }
        // Named temporary files are created through open with O_CREAT, so this records the mode
        // they get at creation.
        if ((flags & O_CREAT) != 0) createdMode = static_cast<int>(mode);
        return fs::RealFileSystemCalls().open(path, flags, mode);
      };
    }
    ModeAtFirstWrite = -1;
    // Records the mode at the first byte written: the final mode must be in place before any
    // content arrives.
    fs::FileSystem().write = [](int fd, const void* b, size_t n) -> ssize_t {
      struct stat st {};
      if (ModeAtFirstWrite < 0 && ::fstat(fd, &st) == 0) ModeAtFirstWrite = st.st_mode & 07777;
      return fs::RealFileSystemCalls().write(fd, b, n);
    };
    // The cases give the replaced file this same mode, so the expected mode equals it except where
    // the umask cuts a new file's mode.
    fs::SafeFileWriter writer(U(d.dest), c.mode);
    writer.Write("new content");
    writer.Commit();
    EXPECT_EQ(ModeAtFirstWrite, static_cast<int>(c.expected));
    EXPECT_EQ(ModeOf(d.dest), c.expected);
    if (!c.unnamed) {
      EXPECT_EQ(createdMode, 0600);  // created private, whatever comes after
    }
  }
  umask(mask);
}

TEST(FileIO, AReplacedFileKeepsItsOwnerAndGroup) {
  DestinationFolder d;
  d.dir.write("dest.txt", "old");
  // As root the file is given to other ids so that keeping them is visible; otherwise it gets the
  // test user's own ids, which chown allows without privilege.
  const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
  const gid_t group = geteuid() == 0 ? 65534 : getegid();
  ASSERT_EQ(::chown(d.dest.c_str(), owner, group), 0);
  static uid_t askedOwner;
  static gid_t askedGroup;
  // A value that is neither the owner nor the group, so if it stays, fchown was never called.
  askedOwner = askedGroup = 12345;
  fs::FileSystemCallsGuard guard;
  // Records what the writer asks for, then really applies it.
  fs::FileSystem().fchown = [](int fd, uid_t u, gid_t g) {
    askedOwner = u;
    askedGroup = g;
    return fs::RealFileSystemCalls().fchown(fd, u, g);
  };
  fs::WriteFileSafely(U(d.dest), "new");
  EXPECT_EQ(askedOwner, owner);
  EXPECT_EQ(askedGroup, group);
  struct stat st {};
  ASSERT_EQ(::stat(d.dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(d.dir.read("dest.txt"), "new");

  // Where the system refuses the owner, the file is written all the same.
  fs::FileSystem().fchown = [](int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
  };
  fs::WriteFileSafely(U(d.dest), "newer");
  EXPECT_EQ(d.dir.read("dest.txt"), "newer");
}

// A writer killed part-way: by SIGKILL it leaves nothing, as its file has no name yet; with
// named temporary files, SIGTERM, SIGINT, SIGHUP and SIGQUIT remove the name before the
// process ends, also for as many writers at once as a run keeps waiting.
TEST(FileIO, AKilledWriterLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool unnamed;
    int signal;
    bool existing;
    int others = 0;  // more writers at the same time, of new files
  };
  const Case cases[] = {
      {"SIGKILL, unnamed, new", true, SIGKILL, false},
      {"SIGKILL, unnamed, replacing", true, SIGKILL, true},
      {"SIGTERM, named", false, SIGTERM, true},
      {"SIGINT, named", false, SIGINT, false},
      {"SIGHUP, named", false, SIGHUP, true},
      {"SIGQUIT, named", false, SIGQUIT, false},
      {"SIGTERM, 80 named at once", false, SIGTERM, true, 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DestinationFolder d;
    if (c.existing) d.dir.write("dest.txt", "precious");
    fs::FileSystemCallsGuard guard;
    // Named temporary files exist on disk, so the handling of the signal must remove them; unnamed
    // ones vanish with the process.
    if (!c.unnamed) RefuseUnnamedFiles(fs::FileSystem());
    int ready[2];
    // The child writes one byte once every writer exists, so the parent never sends the signal too
    // early.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit noCore { 0, 0 };  // SIGQUIT would dump one
      setrlimit(RLIMIT_CORE, &noCore);
      fs::SafeFileWriter writer(U(d.dest));
      // Half a write and no Commit: an existing destination must keep "precious".
      writer.Write("half of it");
      std::vector<std::unique_ptr<fs::SafeFileWriter>> others;
      for (int k = 0; k < c.others; ++k)
        others.push_back(std::make_unique<fs::SafeFileWriter>(U(d.dir.file("new" + std::to_string(k)))));
      ssize_t ignored = ::write(ready[1], "r", 1);
      (void)ignored;
      // The child ends only by the signal, so its status shows what the handling of that signal
      // did.
      for (;;) pause();
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    if (!c.unnamed) {  // the named files are there
      // Before the signal: the old destination if there is one, the writer's temporary file, and
      // one file per other writer, for example 2 + 79 = 81 in the eighty-writer case.
      EXPECT_EQ(Entries(d.dir.path()).size(), (c.existing ? 2u : 1u) + static_cast<size_t>(c.others));
    }
    kill(child, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The process ends by the very signal that was sent, not by a normal exit, and its names are
    // already gone.
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(Entries(d.dir.path()), c.existing ? std::set<std::string>{"dest.txt"} : std::set<std::string>{});
    if (c.existing) {
      EXPECT_EQ(d.dir.read("dest.txt"), "precious");
    }
  }
}

TEST(FileIO, NamedTemporaryFilesAreRecognised) {
  DestinationFolder d;
  fs::FileSystemCallsGuard guard;
  RefuseUnnamedFiles(fs::FileSystem());
  std::string seen;
  {
    fs::SafeFileWriter writer(U(d.dest));
    // The only entry is the writer's temporary file, so the loop leaves its name in seen.
    for (const std::string& name : Entries(d.dir.path())) seen = name;
  }
  EXPECT_TRUE(fs::IsTemporaryFileName(U(seen))) << seen;
  // The marker and the process id come straight after ".dest.txt", that is, at offset 9.
  EXPECT_EQ(seen.find(".codeshift-" + std::to_string(getpid()) + "-"), std::string(".dest.txt").size()) << seen;
  // The writer's destructor removed the file.
  EXPECT_TRUE(Entries(d.dir.path()).empty());
  // Accepted: a dot, the destination's name, the marker, an optional process id and a dash, eight
  // lower-case letters or digits, ".tmp". Refused: no leading dot, upper case, seven characters,
  // an empty name or no name before the marker, a trailing '~', no marker or a prefixed one, a
  // doubled dash, a non-numeric process id, 0, or eleven digits.
  for (const char16_t* name : {u".a.txt.codeshift-0123abcz.tmp", u".x.y.codeshift-zzzzzzzz.tmp",
                               u".a.txt.codeshift-4711-0123abcz.tmp", u".a.codeshift-1-zzzzzzzz.tmp"})
    EXPECT_TRUE(fs::IsTemporaryFileName(name)) << util::ToUtf8(name);
  // A user's own hidden files of a similar shape are still listed.
  for (const char16_t* name :
       {u"a.txt.codeshift-0123abcz.tmp", u".a.txt.codeshift-0123ABCZ.tmp", u".a.txt.codeshift-0123abc.tmp",
        u"..codeshift-0123abcz.tmp", u".a.txt.codeshift-0123abcz.tmp~", u".a.txt", u".backup.20241231.tmp",
        u".a.txt.0123abcz.tmp", u".a.txt.xcodeshift-0123abcz.tmp", u".a.txt.codeshift--0123abcz.tmp",
        u".a.txt.codeshift-12x-0123abcz.tmp", u".a.txt.codeshift-0-0123abcz.tmp", u".codeshift-4711-0123abcz.tmp",
        u".a.txt.codeshift-12345678901-0123abcz.tmp"})
    EXPECT_FALSE(fs::IsTemporaryFileName(name)) << util::ToUtf8(name);
}

TEST(FileIO, FilesAndFoldersBeyondOnePathLength) {
  TempDir dir;
  std::string rel;
  // 24 levels of 200 characters: 4800 + 23 slashes = 4823 characters below the temporary folder,
  // beyond the 4096 the assertion checks, so each call must reach the file through folder handles.
  for (int level = 0; level < 24; ++level) rel += (level ? "/" : "") + std::string(200, char('a' + level));
  const std::string deep = dir.file(rel);
  ASSERT_GT(deep.size(), 4096u);
  EXPECT_TRUE(fs::ForceDirectories(U(deep)));
  EXPECT_TRUE(fs::DirectoryExists(U(deep)));
  fs::WriteFileSafely(U(deep + "/f.txt"), "deep");
  // The second write is a replacement, so replacing also works at this depth.
  fs::WriteFileSafely(U(deep + "/f.txt"), "deeper");  // replaced
  fs::FileReader reader;
  ASSERT_EQ(reader.Open(U(deep + "/f.txt")), fs::FileReader::Status::Opened);
  char buffer[16];
  // Read returns the byte count; the 6 bytes of "deeper" prove the replacement took effect.
  EXPECT_EQ(std::string(buffer, reader.Read(buffer, sizeof buffer)), "deeper");
  int error = -1;
  // This overload reports failure through error, which must be 0 here.
  const auto entries = fs::ListDirectory(U(deep), u"*", fs::ListAll, error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, u"f.txt");
  EXPECT_EQ(reader.Open(U(deep + "/missing.txt")), fs::FileReader::Status::Missing);

  // Removed from the bottom up, through handles, so that the folder's removal succeeds.
  const fs::PathAt at(deep);
  // PathAt gives a folder handle and the rest of the path relative to it, short enough for a
  // single call.
  ASSERT_EQ(unlinkat(at.dir(), (at.rest() + "/f.txt").c_str(), 0), 0);
  // Each round drops the last level and stops once the path is back at the temporary folder
  // itself.
  for (std::string path = deep; path.size() > dir.path().size(); path = path.substr(0, path.rfind('/'))) {
    const fs::PathAt p(path);
    ASSERT_EQ(unlinkat(p.dir(), p.rest().c_str(), AT_REMOVEDIR), 0);
  }
}

TEST(FileIO, TheReaderTakesOnlyRegularFilesAndNeverWaits) {
  TempDir dir;
  dir.write("file.txt", std::string(300000, 'x'));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  std::filesystem::create_directories(dir.file("folder"));
  fs::FileReader reader;
  // Missing at once for a FIFO that has no writer: the open does not block.
  EXPECT_EQ(reader.Open(U(dir.file("fifo"))), fs::FileReader::Status::Missing);  // no writer: no wait
  EXPECT_EQ(reader.Open(U(dir.file("folder"))), fs::FileReader::Status::Missing);
  EXPECT_EQ(reader.Open(U(dir.file("none"))), fs::FileReader::Status::Missing);
  ASSERT_EQ(reader.Open(U(dir.file("file.txt"))), fs::FileReader::Status::Opened);
  std::string buffer(131072, '\0');
  size_t total = 0;
  // Read returns 0 only at end of file; total adds up all 300000 bytes, whatever size each piece
  // has.
  for (size_t n; (n = reader.Read(buffer.data(), buffer.size())) != 0;) total += n;
  EXPECT_EQ(total, 300000u);

  fs::FileSystemCallsGuard guard;
  // A file system that answers "try again" to the open that does not wait: read on.
  static bool again;
  again = true;
  // The first read fails with EAGAIN, as can happen to a file opened without waiting; the reader
  // must read again, and again being false shows the failing read did happen.
  fs::FileSystem().read = [](int fd, void* b, size_t n) -> ssize_t {
    if (std::exchange(again, false)) {
      errno = EAGAIN;
      return -1;
    }
    return fs::RealFileSystemCalls().read(fd, b, n);
  };
  ASSERT_EQ(reader.Open(U(dir.file("file.txt"))), fs::FileReader::Status::Opened);
  EXPECT_EQ(reader.Read(buffer.data(), 10), 10u);
  EXPECT_FALSE(again);

  // With every open refused, the reader reports Failed, and ThrowOpenError raises the stored path
  // and errno.
  fs::FileSystem().open = [](const char*, int, mode_t) {
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(reader.Open(U(dir.file("file.txt"))), fs::FileReader::Status::Failed);
  EXPECT_EQ(RaisedBy([&] { reader.ThrowOpenError(); }), Raised(kCannotOpenFile, dir.file("file.txt"), EACCES));
  // Still Missing while every open is refused, so a missing file is told apart without the open's
  // answer.
  EXPECT_EQ(reader.Open(U(dir.file("none"))), fs::FileReader::Status::Missing);
}

// Where a file cannot be named by its handle (no privilege, older systems), /proc names it.
TEST(FileIO, UnnamedFilesAreNamedThroughProcWhereTheHandleIsRefused) {
  DestinationFolder d;
  d.dir.write("old.txt", "old");
  fs::FileSystemCallsGuard guard;
  static int refused;
  refused = 0;
  // Naming the unnamed file through its handle (AT_EMPTY_PATH) is refused, so the writer must take
  // the /proc route, both for a new file and for a replacement.
  fs::FileSystem().linkat = [](int fromDir, const char* from, int toDir, const char* to, int flags) {
    if ((flags & AT_EMPTY_PATH) != 0) {
      ++refused;
      errno = ENOENT;
      return -1;
    }
    return fs::RealFileSystemCalls().linkat(fromDir, from, toDir, to, flags);
  };
  fs::WriteFileSafely(U(d.dest), "new file");
  fs::WriteFileSafely(U(d.dir.file("old.txt")), "replaced");
  EXPECT_EQ(d.dir.read("dest.txt"), "new file");
  EXPECT_EQ(d.dir.read("old.txt"), "replaced");
  // Both files hold their content and nothing else is left in the folder.
  EXPECT_EQ(Entries(d.dir.path()), (std::set<std::string>{"dest.txt", "old.txt"}));
  EXPECT_LE(refused, 1);  // the way that works is remembered
}

// The calls of the unnamed temporary file and of the kept mode: a failure of any of them
// leaves the earlier file, or no file, and nothing else.
TEST(FileIO, FailuresWhileNamingTheFileLeaveNothingBehind) {
  struct Case {
    const char* name;
    bool existing;
    void (*install)(fs::FileSystemCalls&);
    int error;
  };
  // New file with naming refused (EACCES), replacement with naming refused (EMLINK), and the kept
  // mode refused with EIO, which, unlike the refusals of the next test, is a failure.
  const Case cases[] = {
      {"naming a new file refused", false,
       [](fs::FileSystemCalls& fs) {
         fs.linkat = [](int, const char*, int, const char*, int) {
           errno = EACCES;
           return -1;
         };
       },
       EACCES},
      {"naming the replacement refused", true,
       [](fs::FileSystemCalls& fs) {
         fs.linkat = [](int, const char*, int, const char*, int) {
           errno = EMLINK;
           return -1;
         };
       },
       EMLINK},
      {"the kept mode refused", true,
       [](fs::FileSystemCalls& fs) {
         fs.fchmod = [](int, mode_t) {
           errno = EIO;
           return -1;
         };
       },
       EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DestinationFolder d;
    if (c.existing) d.dir.write("dest.txt", "precious");
    fs::FileSystemCallsGuard guard;
    c.install(fs::FileSystem());
    EXPECT_EQ(RaisedBy([&] { fs::WriteFileSafely(U(d.dest), "new"); }), Raised(kCannotCreateFile, d.dest, c.error));
    // Only the old destination, or nothing: the unnamed file never got a name that could stay
    // behind.
    EXPECT_EQ(Entries(d.dir.path()), c.existing ? std::set<std::string>{"dest.txt"} : std::set<std::string>{});
    if (c.existing) {
      EXPECT_EQ(d.dir.read("dest.txt"), "precious");
    }
  }
}

namespace {

// A file system without Unix permissions (FAT through FUSE, some shares) refuses mode and
// owner changes with ENOSYS, EPERM or EOPNOTSUPP; as with cp, the file is written all the
// same, new or replacing, with the private mode of its temporary file at most.
TEST(FileIO, ModesAndOwnersTheFileSystemCannotKeepAreNoError) {
  static int failure;
  // The three errors by which such file systems refuse mode and owner changes, each tried for a
  // new file and for a replacement.
  for (const int error : {ENOSYS, EPERM, EOPNOTSUPP}) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::to_string(error) + (existing ? " replacing" : " new"));
      failure = error;
      DestinationFolder d;
      if (existing) d.dir.write("dest.txt", "old");
      fs::FileSystemCallsGuard guard;
      fs::FileSystemCalls& calls = fs::FileSystem();
      calls.fchmod = [](int, mode_t) {
        errno = failure;
        return -1;
      };
      calls.fchown = [](int, uid_t, gid_t) {
        errno = failure;
        return -1;
      };
      // No unnamed files there either: a new file gets its mode by fchmod too.
      calls.open = [](const char* p, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
          errno = EOPNOTSUPP;
          return -1;
        }
        return fs::RealFileSystemCalls().open(p, flags, mode);
      };
      // openat refuses O_TMPFILE as well, so neither call yields an unnamed file.
      calls.openat = [](int dir, const char* p, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
          errno = EOPNOTSUPP;
          return -1;
        }
        return fs::RealFileSystemCalls().openat(dir, p, flags, mode);
      };
      // ErrorOf gives "(no error)" when nothing was raised.
      EXPECT_EQ(ErrorOf([&] { fs::WriteFileSafely(U(d.dest), "new"); }), "(no error)");
      EXPECT_EQ(d.dir.read("dest.txt"), "new");
      EXPECT_EQ(Entries(d.dir.path()), std::set<std::string>{"dest.txt"});
      struct stat st {};
      ASSERT_EQ(::stat(d.dest.c_str(), &st), 0);
      // No bits for group or others: since the widening fchmod failed, the file keeps at most the
      // private mode of its temporary file.
      EXPECT_EQ(st.st_mode & 0077, 0u);
    }
  }
}

// A replaced file's attributes go to the new file where the file system and the writer's
// rights allow; an attribute refused (EPERM, EOPNOTSUPP, EACCES) is left out, as cp does, and
// a file system without attributes is no error either. Any other failure (EIO) fails the
// file: the old one stays as it was, and nothing is left behind.
TEST(FileIO, AttributesTheFileSystemRefusesAreLeftOutOtherFailuresKeepTheOldFile) {
  static int listError, setError;
  struct Case {
    int list;  // flistxattr's error; 0: it lists "user.origin"
    int set;   // fsetxattr's error
    const char* error;
  };
  const Case cases[] = {
      {0, EPERM, nullptr},      {0, EOPNOTSUPP, nullptr},       {0, EACCES, nullptr},
      {EOPNOTSUPP, 0, nullptr}, {0, EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.list) + " " + std::to_string(c.set));
    listError = c.list;
    setError = c.set;
    DestinationFolder d;
    d.dir.write("dest.txt", "old");
    fs::FileSystemCallsGuard guard;
    fs::FileSystemCalls& calls = fs::FileSystem();
    calls.flistxattr = [](int, char* list, size_t size) -> ssize_t {
      constexpr char kNames[] = "user.origin";
      if (listError != 0) {
        errno = listError;
        return -1;
      }
      // Names are separated by NUL; sizeof counts the final NUL, 12 bytes. A buffer that is too
      // small gets nothing copied, but the size is still returned, so a caller can first ask with
      // a size of 0.
      if (size >= sizeof kNames) std::memcpy(list, kNames, sizeof kNames);
      return sizeof kNames;
    };
    calls.fgetxattr = [](int, const char*, void* value, size_t size) -> ssize_t {
      // "kept" without a terminator, 4 bytes, copied only when it fits.
      if (size >= 4) std::memcpy(value, "kept", 4);
      return 4;
    };
    calls.fsetxattr = [](int, const char*, const void*, size_t, int) {
      errno = setError;
      return -1;
    };
    const std::string error = ErrorOf([&] { fs::WriteFileSafely(U(d.dest), "new"); });
    if (c.error == nullptr) {
      EXPECT_EQ(error, "(no error)");
      EXPECT_EQ(d.dir.read("dest.txt"), "new");
    } else {
      // EIO fails the write and the old content stays.
      EXPECT_EQ(error, "Cannot create file \"" + d.dest + "\". " + c.error);
      EXPECT_EQ(d.dir.read("dest.txt"), "old");
    }
    // In every case only dest.txt remains.
    EXPECT_EQ(Entries(d.dir.path()), std::set<std::string>{"dest.txt"});
  }
}

}  // namespace

namespace {

// Temporary files left by a process that was killed outright (SIGKILL, a power loss between
// naming and renaming) are removed by a later writer's folder clean-up; those of living
// processes and of the older names without a process id stay, as do a user's own files.
TEST(FileIO, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
  // A child that exits at once and is reaped gives a process id that no live process holds, so
  // names carrying it count as stale.
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  TempDir dir;
  const std::string stale = ".a.txt.codeshift-" + std::to_string(dead) + "-0123abcz.tmp";
  const std::string mine = ".b.txt.codeshift-" + std::to_string(getpid()) + "-0123abcz.tmp";
  const std::string living = ".c.txt.codeshift-1-0123abcz.tmp";  // init lives
  // The older form of the name has no process id, so nothing tells whether its writer is alive; it
  // must stay.
  const std::string older = ".d.txt.codeshift-0123abcz.tmp";
  const std::string staleFolder = ".e.codeshift-" + std::to_string(dead) + "-0123abcz.tmp";
  for (const std::string& name : {stale, mine, living, older, std::string("a.txt")}) dir.write(name, "x");
  // A folder with a stale name is left alone: only files are removed.
  ASSERT_TRUE(fs::ForceDirectories(U(dir.file(staleFolder))));
  fs::RemoveStaleTemporaryFiles(U(dir.path()));
  // Only the dead process's file is gone.
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{mine, living, older, staleFolder, "a.txt"}));
}

}  // namespace
