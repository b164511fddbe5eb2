// Whole-file reading and the safe write: exact bytes, the system's error texts, and what is
// left on disk when a system call fails part-way.
#include "platform/FileIO.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "platform/FileSystemCalls.h"
#include "platform/NativePath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"
#include "util/Errors.h"
#include "util/Utf.h"

using platform::FromNativePath;
using testsupport::TempDir;

namespace {

// Turns a native byte path from the temporary-directory helpers into the UTF-16 name that the
// platform functions take.
std::u16string U(const std::string& native) { return FromNativePath(native); }

// Lists the bare names in one directory. Tests compare the whole set, which proves that no
// temporary file was left beside the destination.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

using testsupport::ErrorOf;

// Keeps only the permission bits, including setuid, setgid and sticky. If stat fails, the zeroed
// struct gives 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Makes the n-th call (counting from 1) of a replaced system call fail with `error`.
struct FailOn {
  // Each call decrements this, and the call that brings it to exactly zero fails. With 2, the
  // first call goes through and the second fails. After that it is negative, so every later call
  // reaches the real function.
  static inline int countdown = 0;
  static inline int error = 0;
  // Sets errno before answering true, so the replacement can return -1 with the chosen cause.
  static bool Now() {
    if (--countdown != 0) return false;
    errno = error;
    return true;
  }
};

}  // namespace

// The contents mix a NUL, a 0xFF byte and a CR LF with 100000 more bytes. The result must match
// exactly, so there is no stop at NUL, no newline translation and no truncation. The 0xE9 name is
// not valid UTF-8, so it also checks that a native name survives the UTF-16 round trip.
TEST(FileIO, ReadsEveryByteOfAnyFileName) {
  TempDir dir;
  const std::string bytes = std::string("a\0\xFF\r\n", 5) + std::string(100000, 'x');
  dir.write("plain.txt", bytes);
  dir.write("empty", "");
  dir.write("caf\xE9.txt", "latin-1 name");
  for (const auto& [name, content] : {std::pair{"plain.txt", bytes}, {"empty", ""}, {"caf\xE9.txt", "latin-1 name"}}) {
    EXPECT_EQ(platform::ReadWholeFile(U(dir.file(name))), content) << name;
    EXPECT_EQ(platform::ReadFileBytes(U(dir.file(name))).view(), content) << name;
  }
  EXPECT_TRUE(platform::FileExists(U(dir.file("caf\xE9.txt"))));
  // A directory does not count as an existing file.
  EXPECT_FALSE(platform::FileExists(U(dir.path())));
  EXPECT_FALSE(platform::FileExists(U(dir.file("missing"))));
}

TEST(FileIO, ReadsFilesWhoseSizeIsNotKnownBeforehand) {
  TempDir dir;
  std::string bytes;
  // Numbered lines until the text reaches at least 5u << 20 = 5242880 bytes.
  for (int i = 0; bytes.size() < (5u << 20); ++i) bytes += std::to_string(i) + "\n";
  dir.write("big.txt", bytes);
  platform::FileSystemCallsGuard guard;
  // With fstat failing, the size cannot be learned in advance. The read must grow its buffer until
  // end of file, and matching output shows that this path works.
  platform::FileSystem().fstat = [](int, struct stat*) {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(platform::ReadWholeFile(U(dir.file("big.txt"))), bytes);
  platform::FileBytes read = platform::ReadFileBytes(U(dir.file("big.txt")));
  EXPECT_TRUE(read.view() == bytes);
  // The moved-from object must report size 0.
  platform::FileBytes moved = std::move(read);
  EXPECT_EQ(moved.size(), bytes.size());
  EXPECT_EQ(read.size(), 0u);
}

TEST(FileIO, ReadErrorsNameTheAbsoluteFileAndTheCause) {
  TempDir dir;
  dir.write("sub/file.txt", "x");
  EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(U(dir.file("missing.txt"))); }),
            "Cannot open file \"" + dir.file("missing.txt") + "\". No such file or directory");
  EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(U(dir.file("sub"))); }),
            "Cannot open file \"" + dir.file("sub") + "\". Is a directory");
  EXPECT_EQ(ErrorOf([&] { platform::ReadFileBytes(U(dir.file("sub"))); }),
            "Cannot open file \"" + dir.file("sub") + "\". Is a directory");

  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.file("sub"));
  // The working directory is now sub, so "./../sub//gone.txt" must appear in the message as the
  // normalized absolute path dir/sub/gone.txt.
  EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(u"./../sub//gone.txt"); }),
            "Cannot open file \"" + dir.file("sub/gone.txt") + "\". No such file or directory");
  // Restored even when an expectation above failed, because EXPECT does not abort the test.
  std::filesystem::current_path(cwd);

  platform::FileSystemCallsGuard guard;
  // A failing read still reports "Cannot open file", with the system's text for EIO as the cause.
  platform::FileSystem().read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(ErrorOf([&] { platform::ReadWholeFile(U(dir.file("sub/file.txt"))); }),
            "Cannot open file \"" + dir.file("sub/file.txt") + "\". Input/output error");
  EXPECT_EQ(ErrorOf([&] { platform::ReadFileBytes(U(dir.file("sub/file.txt"))); }),
            "Cannot open file \"" + dir.file("sub/file.txt") + "\". Input/output error");
}

TEST(FileIO, SafeWriteCreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  platform::WriteFileSafely(U(dir.file("new.txt")), std::string("one\0two", 7));
  EXPECT_EQ(dir.read("new.txt"), std::string("one\0two", 7));
  // The umask can only be read by setting it, so it is set to 0 and put straight back. With a mask
  // of 022, the new file must be 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(dir.file("new.txt")), 0666u & ~mask);

  dir.write("old.txt", "old content");
  ::chmod(dir.file("old.txt").c_str(), 0640);
  // The replaced file must keep its earlier 0640 mode instead of taking the default for a new
  // file.
  platform::WriteFileSafely(U(dir.file("old.txt")), "new");
  EXPECT_EQ(dir.read("old.txt"), "new");
  EXPECT_EQ(ModeOf(dir.file("old.txt")), 0640u);

  dir.write("caf\xE9.txt", "x");
  platform::WriteFileSafely(U(dir.file("caf\xE9.txt")), "non-UTF-8 name");
  EXPECT_EQ(dir.read("caf\xE9.txt"), "non-UTF-8 name");
  // Exactly the three written files remain, so every temporary file was removed or renamed.
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"new.txt", "old.txt", "caf\xE9.txt"}));
}

TEST(FileIO, SafeWriteGoesThroughASymbolicLink) {
  TempDir dir;
  dir.write("real.txt", "old");
  // The link target is relative. The write must change real.txt and leave link.txt a link, not
  // replace it with a regular file.
  std::filesystem::create_symlink("real.txt", dir.file("link.txt"));
  platform::WriteFileSafely(U(dir.file("link.txt")), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(dir.read("real.txt"), "new");
}

TEST(FileIO, AFailingSystemCallLeavesTheEarlierFileUntouched) {
  struct Case {
    const char* name;
    int callNumber;  // which call of the replaced function fails
    int error;
    void (*install)(platform::FileSystemCalls&);
    const char* text;
  };
  // Each case replaces one system call so that its callNumber-th call fails with the given errno.
  // The expected message then carries that errno's system text.
  const Case cases[] = {
      {"disk full at once", 1, ENOSPC,
       [](platform::FileSystemCalls& fs) {
         fs.write = [](int fd, const void* b, size_t n) -> ssize_t {
           return FailOn::Now() ? -1 : platform::RealFileSystemCalls().write(fd, b, n);
         };
       },
       "No space left on device"},
      {"disk full after a first piece", 2, ENOSPC,
       [](platform::FileSystemCalls& fs) {
         // Counted from 2: the first write call reaches the disk and the second fails, so the
         // temporary file already holds some bytes.
         fs.write = [](int fd, const void* b, size_t n) -> ssize_t {
           return FailOn::Now() ? -1 : platform::RealFileSystemCalls().write(fd, b, n);
         };
       },
       "No space left on device"},
      {"flush fails", 1, EIO,
       [](platform::FileSystemCalls& fs) {
         fs.fsync = [](int fd) { return FailOn::Now() ? -1 : platform::RealFileSystemCalls().fsync(fd); };
       },
       "Input/output error"},
      {"rename refused", 1, EACCES,
       [](platform::FileSystemCalls& fs) {
         fs.rename = [](const char* a, const char* b) {
           return FailOn::Now() ? -1 : platform::RealFileSystemCalls().rename(a, b);
         };
       },
       "Permission denied"},
      {"temporary file refused", 1, EROFS,
       [](platform::FileSystemCalls& fs) {
         // Failing open means the temporary file beside the destination cannot be created.
         fs.open = [](const char* p, int f, mode_t m) {
           return FailOn::Now() ? -1 : platform::RealFileSystemCalls().open(p, f, m);
         };
       },
       "Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("dest.txt", "precious");
    platform::FileSystemCallsGuard guard;
    c.install(platform::FileSystem());
    // Set after installing the replacement and before the writer exists, so the count starts with
    // the writer's own calls.
    FailOn::countdown = c.callNumber;
    FailOn::error = c.error;
    // Whichever step fails, the message says "Cannot create file" and names the absolute
    // destination.
    EXPECT_EQ(ErrorOf([&] {
                platform::SafeFileWriter writer(U(dir.file("dest.txt")));
                writer.Write("first piece ");
                writer.Write("second piece");
                writer.Commit();
              }),
              "Cannot create file \"" + dir.file("dest.txt") + "\". " + c.text);
    // The old bytes survive, and the directory holds only the destination, with no half-written
    // temporary file.
    EXPECT_EQ(dir.read("dest.txt"), "precious");
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"dest.txt"});
  }
}

TEST(FileIO, SafeWriteErrorsOfTheDestination) {
  TempDir dir;
  dir.write("folder/inner.txt", "x");
  // Missing parent directories give the ENOENT text.
  EXPECT_EQ(ErrorOf([&] { platform::WriteFileSafely(U(dir.file("no/such/file.txt")), "x"); }),
            "Cannot create file \"" + dir.file("no/such/file.txt") + "\". No such file or directory");
  // A directory as destination is refused, and its contents are not touched.
  EXPECT_EQ(ErrorOf([&] { platform::WriteFileSafely(U(dir.file("folder")), "x"); }),
            "Cannot create file \"" + dir.file("folder") + "\". Is a directory");
  EXPECT_EQ(dir.read("folder/inner.txt"), "x");
  {
    // The writer goes out of scope without Commit. Neither the destination nor any temporary file
    // may appear.
    platform::SafeFileWriter abandoned(U(dir.file("abandoned.txt")));
    abandoned.Write("never committed");
  }
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"folder"});
}

TEST(FileIO, WriteProtectedFileStaysProtected) {
  TempDir dir;
  dir.write("ro.txt", "keep");
  ::chmod(dir.file("ro.txt").c_str(), 0444);
  platform::FileSystemCallsGuard guard;
  // Root ignores the 0444 mode, so access is made to fail. The expected text shows the safe write
  // refusing on that check.
  if (geteuid() == 0) {  // root may write any file: let the access check answer as for a user
    platform::FileSystem().access = [](const char*, int) {
      errno = EACCES;
      return -1;
    };
  }
  EXPECT_EQ(ErrorOf([&] { platform::WriteFileSafely(U(dir.file("ro.txt")), "x"); }),
            "Cannot create file \"" + dir.file("ro.txt") + "\". Permission denied");
  EXPECT_EQ(dir.read("ro.txt"), "keep");
}
