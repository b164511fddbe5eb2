// Runs over trees that someone else controls: links planted in the destination or the source,
// folders swapped for links while the run goes on. Nothing may be written or read where the
// user did not point the run.
#include "codeshift/engine/ConversionRun.h"
#include "codeshift/engine/TreeWalk.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using codeshift::RunConversion;
using codeshift::RunSettings;

namespace {

std::u16string U(const std::string& s) { return fs::FromNativePath(s); }
std::string N(const std::u16string& s) { return fs::ToNativePath(s); }

const std::string Cp1252 = "caf\xE9\r\n";
const std::string Utf8 = "caf\xC3\xA9\r\n";

class LogSink : public codeshift::RunSink {
 public:
  std::vector<std::string> lines;
  void ClearLog() override {}
  void AddLogLine(const std::u16string& line) override { lines.push_back(N(line)); }
  void SetStatus(const std::u16string&) override {}
  bool AskYesNo(const std::u16string&) override { return true; }
  void ShowError(const std::u16string& message) override { lines.push_back("error " + N(message)); }
  void ProcessEvents() override {}
  bool Logged(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

// The names below a folder (links not followed), relative to it.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    names.push_back(std::filesystem::relative(it->path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Makes openat2 look absent, so that the per-component way is taken.
void WithoutOpenat2() {
  fs::FileSystem().openat2 = [](int, const char*, void*, size_t) -> long {
    errno = ENOSYS;
    return -1;
  };
}

class HostileTree : public ::testing::Test {
 public:
  void SetUp() override {
    tmp.write("outside/keep.txt", "outside");
    settings.Patterns = u"*.txt";
    settings.SourceRoot = U(tmp.file("src"));
    settings.DestRoot = U(tmp.file("dst"));
    settings.Subdirectories = true;
    settings.CodePage = codeshift::CodePageChoice{1252, u"ANSI - Latin I - (1252)"};
    settings.WriteBom = false;
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), tmp.file(name).c_str()), 0) << name;
  }
  // Runs; an error that ends the run is returned as its message.
  std::string Run(LogSink& sink) {
    try {
      RunConversion(settings, sink);
    } catch (const util::AppError& e) {
      return e.what();
    }
    return "";
  }

  testsupport::TempDir tmp;
  RunSettings settings;
};

// Links planted in the destination before the run: nothing is written through them, a link in
// a file's place is replaced as a name, and a destination that is a source of the run is
// refused. Both ways of opening without links are taken: openat2 and one step at a time.
TEST_F(HostileTree, LinksPlantedInTheDestinationAreNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(HostileTree&)> plant;
    std::function<void(HostileTree&, const LogSink&, const std::string& error)> check;
  };
  const Case cases[] = {
      {"a folder that is a link to elsewhere",
       [](HostileTree& t) {
         t.tmp.write("src/sub/a.txt", Cp1252);
         t.tmp.write("dst/x", "");
         t.Link(t.tmp.file("outside"), "dst/sub");
       },
       [](HostileTree& t, const LogSink&, const std::string& error) {
         EXPECT_NE(error.find("A folder on its way is a symbolic link"), std::string::npos) << error;
         EXPECT_EQ(Tree(t.tmp.file("outside")), std::vector<std::string>{"keep.txt"});
       }},
      {"a deeper missing folder below a link",
       [](HostileTree& t) {
         t.tmp.write("src/sub/new/a.txt", Cp1252);
         t.tmp.write("dst/x", "");
         t.Link(t.tmp.file("outside"), "dst/sub");
       },
       [](HostileTree& t, const LogSink&, const std::string& error) {
         EXPECT_FALSE(error.empty());
         EXPECT_EQ(Tree(t.tmp.file("outside")), std::vector<std::string>{"keep.txt"});
       }},
      {"a file that is a link to a file elsewhere",
       [](HostileTree& t) {
         t.tmp.write("src/a.txt", Cp1252);
         t.tmp.write("dst/x", "");
         t.Link(t.tmp.file("outside/keep.txt"), "dst/a.txt");
       },
       [](HostileTree& t, const LogSink&, const std::string& error) {
         EXPECT_EQ(error, "");
         EXPECT_EQ(t.tmp.read("outside/keep.txt"), "outside");
         EXPECT_FALSE(std::filesystem::is_symlink(t.tmp.file("dst/a.txt")));
         EXPECT_EQ(t.tmp.read("dst/a.txt"), Utf8);
       }},
      {"a link farm into the source (cp -rs)",
       [](HostileTree& t) {
         t.tmp.write("src/a.txt", Cp1252);
         t.tmp.write("src/z.txt", "z\xE9\r\n");
         t.tmp.write("dst/x", "");
         t.Link("../src/z.txt", "dst/a.txt");
         t.Link("../src/z.txt", "dst/z.txt");
       },
       [](HostileTree& t, const LogSink& sink, const std::string& error) {
         EXPECT_EQ(error, "");
         EXPECT_EQ(t.tmp.read("src/z.txt"), "z\xE9\r\n");
         EXPECT_EQ(t.tmp.read("src/a.txt"), Cp1252);
         EXPECT_EQ(t.tmp.read("dst/a.txt"), Utf8);
         EXPECT_EQ(t.tmp.read("dst/z.txt"), "z\xC3\xA9\r\n");
         EXPECT_FALSE(sink.Logged("Already converted"));
       }},
      {"a destination inside the source tree",
       [](HostileTree& t) {
         t.tmp.write("src/a.txt", Cp1252);
         t.tmp.write("src/out/a.txt", "older\xE9\r\n");  // a source of this run too
         t.settings.DestRoot = U(t.tmp.file("src/out"));
       },
       [](HostileTree& t, const LogSink& sink, const std::string& error) {
         EXPECT_EQ(error, "");
         EXPECT_TRUE(sink.Logged("/src/out/a.txt\" is a source file of this run - not replaced!"));
         // It keeps its text until its own turn, which writes it one level further down.
         EXPECT_EQ(t.tmp.read("src/out/a.txt"), "older\xE9\r\n");
         EXPECT_EQ(t.tmp.read("src/out/out/a.txt"), "older\xC3\xA9\r\n");
       }},
  };
  for (const bool openat2 : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (openat2 ? "" : ", without openat2"));
      std::filesystem::remove_all(tmp.file("src"));
      std::filesystem::remove_all(tmp.file("dst"));
      SetUp();
      fs::FileSystemCallsGuard guard;
      if (!openat2) WithoutOpenat2();
      c.plant(*this);
      LogSink sink;
      const std::string error = Run(sink);
      c.check(*this, sink, error);
    }
  }
}

// A second thread swaps a destination folder with a link to elsewhere, again and again, while
// the run writes into it: not one file may land outside.
TEST_F(HostileTree, ADestinationFolderSwappedForALinkDuringTheRun) {
  for (int i = 0; i < 400; ++i) tmp.write("src/sub/f" + std::to_string(i) + ".txt", Cp1252);
  ASSERT_EQ(mkdir(tmp.file("dst").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(tmp.file("dst/sub").c_str(), 0777), 0);
  Link(tmp.file("outside"), "dst/swap");
  for (const bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "without openat2");
    fs::FileSystemCallsGuard guard;
    if (!openat2) WithoutOpenat2();
    std::atomic<bool> stop{false};
    const std::string a = tmp.file("dst/sub"), b = tmp.file("dst/swap");
    std::thread swapper([&] {
      while (!stop.load()) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    LogSink sink;
    Run(sink);
    stop = true;
    swapper.join();
    EXPECT_EQ(Tree(tmp.file("outside")), std::vector<std::string>{"keep.txt"});
  }
}

// A source link is followed by a privileged run only to a file of the link's own owner (the
// kernel's protected-symlinks rule); unprivileged runs follow any link. The decision is made
// on the file opened, so a link swapped after the listing changes nothing.
TEST_F(HostileTree, ASourceLinkIsFollowedOnlyToAFileOfItsOwnOwner) {
  // A file of another owner: one of ours given away when we are root, else the system's.
  std::string foreign = "/etc/passwd";
  if (geteuid() == 0) {
    tmp.write("outside/secret.txt", "secret\r\n");
    foreign = tmp.file("outside/secret.txt");
    ASSERT_EQ(chmod(foreign.c_str(), 0600), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  tmp.write("outside/mine.txt", Cp1252);
  struct Case {
    const char* name;
    bool privileged;
    std::string target;
    bool followed;
  };
  const Case cases[] = {
      {"privileged, a file of the link's owner", true, tmp.file("outside/mine.txt"), true},
      {"privileged, a file of another owner", true, foreign, false},
      {"unprivileged, a file of another owner", false, foreign, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp.file("src"));
    std::filesystem::remove_all(tmp.file("dst"));
    tmp.write("src/x", "");
    Link(c.target, "src/leak.txt");
    fs::FileSystemCallsGuard guard;
    fs::FileSystem().geteuid = c.privileged ? [] { return uid_t{0}; } : [] { return uid_t{4242}; };
    LogSink sink;
    EXPECT_EQ(Run(sink), "");
    EXPECT_EQ(tmp.exists("dst/leak.txt"), c.followed);
    EXPECT_EQ(sink.Logged("A link to a file of another owner - not followed!"), !c.followed);
  }

  // Swapped between a link to our file and one to the foreign file while runs read it: the
  // foreign text never reaches the destination.
  Link(tmp.file("outside/mine.txt"), "src/a.txt");
  Link(foreign, "src/b");
  fs::FileSystemCallsGuard guard;
  fs::FileSystem().geteuid = [] { return uid_t{0}; };
  settings.Patterns = u"a.txt";
  std::atomic<bool> stop{false};
  const std::string a = tmp.file("src/a.txt"), b = tmp.file("src/b");
  std::thread swapper([&] {
    while (!stop.load()) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int leaked = 0;
  for (int i = 0; i < 200; ++i) {
    LogSink sink;
    Run(sink);
    if (tmp.exists("dst/a.txt") && tmp.read("dst/a.txt") != Utf8) ++leaked;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
}

// A replaced destination keeps its owner and group but never grants more than its source:
// its mode is the intersection of its own and the source's. New files take the source's.
TEST_F(HostileTree, NoOutputIsMoreReadableThanItsSource) {
  struct Case {
    mode_t source;
    int destination;  // -1: no destination yet
    mode_t expected;
  };
  const Case cases[] = {
      {0600, 0644, 0600}, {0644, 0600, 0600}, {0640, 0755, 0640},
      {0644, 0664, 0644}, {0600, -1, 0600},   {0640, -1, 0640},
  };
  const mode_t mask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " over " + std::to_string(c.destination));
    std::filesystem::remove_all(tmp.file("src"));
    std::filesystem::remove_all(tmp.file("dst"));
    tmp.write("src/a.txt", Cp1252);
    ASSERT_EQ(chmod(tmp.file("src/a.txt").c_str(), c.source), 0);
    tmp.write("dst/x", "");
    if (c.destination >= 0) {
      tmp.write("dst/a.txt", "old");
      ASSERT_EQ(chmod(tmp.file("dst/a.txt").c_str(), static_cast<mode_t>(c.destination)), 0);
    }
    LogSink sink;
    ASSERT_EQ(Run(sink), "");
    struct stat st {};
    ASSERT_EQ(stat(tmp.file("dst/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(tmp.read("dst/a.txt"), Utf8);
  }
  umask(mask);
}

// What replacing cannot keep is said in the log: other hard links of the replaced file keep its
// old text, and an owner the writer may not give away (as a group member replacing another's
// file) is lost.
TEST_F(HostileTree, ReplacingSaysWhatItCannotKeep) {
  tmp.write("src/a.txt", Cp1252);
  tmp.write("dst/a.txt", "old");
  ASSERT_EQ(link(tmp.file("dst/a.txt").c_str(), tmp.file("dst/other-name").c_str()), 0);
  {
    LogSink sink;
    ASSERT_EQ(Run(sink), "");
    EXPECT_TRUE(sink.Logged("      The replaced file had other hard links - they keep the old text."))
        << sink.lines.size();
    EXPECT_FALSE(sink.Logged("owner"));
    EXPECT_EQ(tmp.read("dst/a.txt"), Utf8);
    EXPECT_EQ(tmp.read("dst/other-name"), "old");
  }
  fs::FileSystemCallsGuard guard;
  fs::FileSystem().geteuid = [] { return uid_t{54321}; };  // not the replaced file's owner
  fs::FileSystem().fchown = [](int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
  };
  LogSink sink;
  ASSERT_EQ(Run(sink), "");
  EXPECT_TRUE(sink.Logged("      The owner of the replaced file could not be kept."));
  EXPECT_FALSE(sink.Logged("hard links"));
}

// An in-place run replaces files in batches that wait with a descriptor each: under a limit
// of 32 open files the batch shrinks to fit instead of ending in "Too many open files".
TEST_F(HostileTree, AnInPlaceRunWithinThirtyTwoDescriptors) {
  for (int i = 0; i < 120; ++i) tmp.write("src/f" + std::to_string(i) + ".txt", Cp1252);
  settings.DestRoot = settings.SourceRoot;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {
      32, 32
    };
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    LogSink sink;
    const std::string error = Run(sink);
    if (!error.empty()) {
      fprintf(stderr, "%s\n", error.c_str());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(tmp.read("src/f" + std::to_string(i) + ".txt"), Utf8) << i;
}

// The walk is iterative: a chain of 60,000 folders (far beyond any stack a recursive walk
// would need) is walked with a few handles, and every pattern is served by the one walk.
TEST_F(HostileTree, TheWalkGoesAnyDepthOnceForAllPatterns) {
  constexpr int kDepth = 60000;
  // In memory where the system has it: 120,000 folder operations on a disk take minutes.
  std::string base = tmp.path();
  char shm[] = "/dev/shm/cs-chain-XXXXXX";
  const bool inMemory = access("/dev/shm", W_OK) == 0 && mkdtemp(shm) != nullptr;
  if (inMemory) base = shm;
  settings.SourceRoot = U(base + "/src");
  ASSERT_EQ(mkdir((base + "/src").c_str(), 0755), 0);
  {
    const int top = open((base + "/src/top.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(top, 0);
    close(top);
  }
  int fd = open((base + "/src").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
    const int next = openat(fd, "d", O_PATH | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    if (i == kDepth / 2 || i == kDepth - 1) {
      const int file = openat(fd, "a.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      close(file);
    }
  }
  close(fd);

  // Counts the listings: one per folder, whatever the number of patterns.
  static int listings;
  listings = 0;
  {
    fs::FileSystemCallsGuard guard;
    fs::FileSystem().openat = [](int dir, const char* p, int flags, mode_t mode) {
      if ((flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0) ++listings;
      return fs::RealFileSystemCalls().openat(dir, p, flags, mode);
    };
    std::vector<std::u16string> files;
    std::vector<codeshift::UnreadableFolder> unreadable;
    std::vector<codeshift::ListedStatus> statuses;
    codeshift::CollectFiles(settings.SourceRoot, {u"a.txt", u"x.csv", u"*.txt"}, true, files, &unreadable, &statuses);
    EXPECT_TRUE(unreadable.empty());
    ASSERT_EQ(files.size(), 5u);
    // Each status is that of the file listed in its place, also beyond one path's length.
    ASSERT_EQ(statuses.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      fs::FileReader reader;
      ASSERT_EQ(reader.Open(files[i], settings.SourceRoot), fs::FileReader::Status::Opened);
      EXPECT_TRUE(statuses[i].identity == fs::IdentityOf(reader.Info())) << i;
      EXPECT_TRUE(statuses[i].regular);
    }
    // By pattern, each in walk order: the middle file before the deepest.
    EXPECT_EQ(files[0].size(), settings.SourceRoot.size() + 2 * (kDepth / 2 + 1) + 6);
    EXPECT_EQ(files[1].size(), settings.SourceRoot.size() + 2 * kDepth + 6);
    EXPECT_EQ(N(files[2]), base + "/src/top.txt");
    EXPECT_EQ(files[3], files[0]);
    EXPECT_EQ(files[4], files[1]);
    EXPECT_EQ(listings, kDepth + 1);
  }

  // Removed level by level from the top: each step moves the rest of the chain up.
  const int src = open((base + "/src").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(src, 0);
  for (int i = 0; i < kDepth; ++i) {
    unlinkat(src, "d/a.txt", 0);
    if (renameat(src, "d/d", src, "next") == 0) {
      ASSERT_EQ(unlinkat(src, "d", AT_REMOVEDIR), 0);
      ASSERT_EQ(renameat(src, "next", src, "d"), 0);
    } else {
      ASSERT_EQ(unlinkat(src, "d", AT_REMOVEDIR), 0);
    }
  }
  close(src);
  unlink((base + "/src/top.txt").c_str());
  rmdir((base + "/src").c_str());
  if (inMemory) rmdir(shm);
}

}  // namespace

namespace {

std::vector<std::string>* flushEvents = nullptr;

class OrderSink : public LogSink {
 public:
  void SetStatus(const std::u16string& text) override { flushEvents->push_back("status " + N(text)); }
};

}  // namespace

// Exit 0 means durable: after the last file and before the final status, every destination
// file system is flushed, also when the run made only new files (which have no flush of
// their own). A flush that fails ends the run with an error instead of a success.
TEST_F(HostileTree, TheDestinationIsOnDiskBeforeTheFinalStatus) {
  tmp.write("src/a.txt", Cp1252);
  tmp.write("src/sub/b.txt", Cp1252);
  std::vector<std::string> events;
  flushEvents = &events;
  fs::FileSystemCallsGuard guard;
  fs::FileSystem().syncfs = [](int fd) {
    flushEvents->push_back("syncfs");
    return fs::RealFileSystemCalls().syncfs(fd);
  };
  OrderSink sink;
  ASSERT_EQ(Run(sink), "");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), "status 2 files converted!");
  EXPECT_EQ(events[events.size() - 2], "syncfs");
  EXPECT_EQ(events[events.size() - 3].rfind("status File: ", 0), 0u) << events[events.size() - 3];

  fs::FileSystem().syncfs = [](int) {
    flushEvents->push_back("syncfs");
    errno = EIO;
    return -1;
  };
  events.clear();
  EXPECT_EQ(testsupport::RaisedBy([&] { RunConversion(settings, sink); }),
            testsupport::Raised(codeshift::msg::kCannotFlush, tmp.file("dst"), EIO));
  EXPECT_EQ(events.back(), "syncfs");
  flushEvents = nullptr;
}

namespace {

struct stat changingSource {};
int changingCalls = 0;

}  // namespace

// A file appended to while read (here: fstat tells another size after the reading than
// before it) is reported and counted as failed; its destination stays as it was.
TEST_F(HostileTree, AFileThatChangesWhileReadLeavesItsDestinationAlone) {
  tmp.write("src/a.txt", Cp1252);
  tmp.write("src/b.txt", Cp1252);
  tmp.write("dst/a.txt", "old");
  ASSERT_EQ(::stat(tmp.file("src/a.txt").c_str(), &changingSource), 0);
  changingCalls = 0;
  fs::FileSystemCallsGuard guard;
  fs::FileSystem().fstat = [](int fd, struct stat* st) {
    const int r = fs::RealFileSystemCalls().fstat(fd, st);
    if (r == 0 && st->st_dev == changingSource.st_dev && st->st_ino == changingSource.st_ino && ++changingCalls > 1)
      st->st_size += 100;
    return r;
  };
  LogSink sink;
  const codeshift::RunResult result = RunConversion(settings, sink);
  EXPECT_EQ(result.Converted, 1u);
  EXPECT_EQ(result.Failed, 1u);
  EXPECT_EQ(result.FailedFiles, std::vector<std::u16string>{U(tmp.file("src/a.txt"))});
  EXPECT_TRUE(sink.Logged("      Changed while it was read - not converted!"));
  EXPECT_EQ(tmp.read("dst/a.txt"), "old");
  EXPECT_EQ(tmp.read("dst/b.txt"), Utf8);
  EXPECT_EQ(Tree(tmp.file("dst")), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A run killed between naming and renaming left a temporary file; the next run into that
// folder removes it, as its process is gone.
TEST_F(HostileTree, ALaterRunRemovesTheTemporaryFilesOfADeadRun) {
  const pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  tmp.write("src/sub/a.txt", Cp1252);
  const std::string stale = "dst/sub/.a.txt.codeshift-" + std::to_string(dead) + "-0123abcz.tmp";
  tmp.write(stale, Cp1252);
  LogSink sink;
  ASSERT_EQ(Run(sink), "");
  EXPECT_EQ(Tree(tmp.file("dst")), (std::vector<std::string>{"sub", "sub/a.txt"}));
}

namespace {

// A file system that folds case, as vfat, exFAT or ext4 with casefold do: a name that is not
// there leads to one that differs from it only in case.
std::string Folded(int dir, const char* path) {
  struct stat st {};
  if (std::strchr(path, '/') != nullptr || fs::RealFileSystemCalls().fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) == 0)
    return path;
  const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return path;
  }
  std::string name = path;
  while (const dirent* entry = readdir(listing))
    if (strcasecmp(entry->d_name, path) == 0) name = entry->d_name;
  closedir(listing);
  return name;
}

void FoldCase() {
  fs::FileSystemCalls& calls = fs::FileSystem();
  calls.fstatat = [](int dir, const char* path, struct stat* st, int flags) {
    return fs::RealFileSystemCalls().fstatat(dir, Folded(dir, path).c_str(), st, flags);
  };
  calls.faccessat = [](int dir, const char* path, int mode, int flags) {
    return fs::RealFileSystemCalls().faccessat(dir, Folded(dir, path).c_str(), mode, flags);
  };
  calls.openat = [](int dir, const char* path, int flags, mode_t mode) {
    return fs::RealFileSystemCalls().openat(dir, Folded(dir, path).c_str(), flags, mode);
  };
  calls.linkat = [](int fromDir, const char* from, int toDir, const char* to, int flags) {
    return fs::RealFileSystemCalls().linkat(fromDir, from, toDir, Folded(toDir, to).c_str(), flags);
  };
  calls.renameat = [](int fromDir, const char* from, int toDir, const char* to) {
    return fs::RealFileSystemCalls().renameat(fromDir, from, toDir, Folded(toDir, to).c_str());
  };
}

}  // namespace

// On a destination that folds case, README.TXT and readme.txt are one name: the second is
// refused with both names, and the first keeps its text. A file listed twice (the same name
// written again) and hard links of a replaced file are no such case and are replaced.
TEST_F(HostileTree, ANameTheFileSystemFoldsOntoAFileWrittenEarlierIsRefused) {
  tmp.write("src/README.TXT", "upper\xE9\r\n");
  tmp.write("src/readme.txt", "lower\xE9\r\n");
  tmp.write("src/z.txt", Cp1252);
  tmp.write("dst/x", "");
  fs::FileSystemCallsGuard guard;
  FoldCase();
  settings.Patterns = u"*.txt;z.txt";  // z.txt a second time: written again under its own name
  const std::string expected = "Cannot create file \"" + tmp.file("dst/readme.txt") +
                               "\": the file system takes it for \"" + tmp.file("dst/README.TXT") +
                               "\", written earlier in this run.";
  {
    LogSink sink;
    EXPECT_EQ(Run(sink), expected);
    EXPECT_EQ(tmp.read("dst/README.TXT"), "upper\xC3\xA9\r\n");
    EXPECT_EQ(Tree(tmp.file("dst")), (std::vector<std::string>{"README.TXT", "x"}));
  }
  settings.KeepGoing = true;
  LogSink sink;
  const codeshift::RunResult result = RunConversion(settings, sink);
  EXPECT_TRUE(sink.Logged("      Error: " + expected));
  EXPECT_EQ(result.FailedFiles, std::vector<std::u16string>{U(tmp.file("src/readme.txt"))});
  EXPECT_EQ(result.Converted, 3u);  // README.TXT, z.txt twice
  EXPECT_EQ(tmp.read("dst/README.TXT"), "upper\xC3\xA9\r\n");
  EXPECT_EQ(tmp.read("dst/z.txt"), Utf8);
  EXPECT_EQ(Tree(tmp.file("dst")), (std::vector<std::string>{"README.TXT", "x", "z.txt"}));

  // An old readme.txt that README.TXT replaces: waiting to take its name when readme.txt
  // comes, it is named first, and readme.txt then meets it.
  std::filesystem::remove_all(tmp.file("dst"));
  tmp.write("dst/readme.txt", "old");
  settings.KeepGoing = false;
  {
    LogSink sink;
    EXPECT_EQ(Run(sink), expected);
    EXPECT_EQ(tmp.read("dst/readme.txt"), "upper\xC3\xA9\r\n");
    EXPECT_EQ(Tree(tmp.file("dst")), (std::vector<std::string>{"readme.txt"}));
  }

  // Two names of one replaced file: the second is the old file still, not one the run wrote.
  std::filesystem::remove_all(tmp.file("src"));
  std::filesystem::remove_all(tmp.file("dst"));
  tmp.write("src/a.txt", Cp1252);
  tmp.write("src/b.txt", Cp1252);
  tmp.write("dst/a.txt", "old");
  ASSERT_EQ(link(tmp.file("dst/a.txt").c_str(), tmp.file("dst/b.txt").c_str()), 0);
  settings.Patterns = u"*.txt";
  LogSink links;
  EXPECT_EQ(Run(links), "");
  EXPECT_EQ(tmp.read("dst/a.txt"), Utf8);
  EXPECT_EQ(tmp.read("dst/b.txt"), Utf8);
}

namespace {

// The system's binary form of an access ACL: the owner, one named user, the group, the mask
// and others (entries in the order of their tags).
std::string AccessAcl(unsigned namedUserPerms) {
  std::string acl;
  const auto add32 = [&acl](std::uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    add32(id);
  };
  add32(2);                           // version
  entry(0x01, 6, ~0u);                // owner rw
  entry(0x02, namedUserPerms, 4242);  // user 4242
  entry(0x04, 4, ~0u);                // group r
  entry(0x10, 4, ~0u);                // mask r
  entry(0x20, 0, ~0u);                // others none
  return acl;
}

bool SetNoDump(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_NODUMP_FL;
  set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return set;
}

bool HasNoDump(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool got = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return got && (flags & FS_NODUMP_FL) != 0;
}

std::string Attribute(const std::string& file, const char* name) {
  char value[256];
  const ssize_t n = getxattr(file.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

}  // namespace

// A replaced file keeps its extended attributes, its harmless attribute flags and, where that
// opens it to nobody its source is closed to, its ACL: in place (the source is the file), or
// with a source of the same ACL. A separate source without it gives a file without it.
TEST_F(HostileTree, ReplacingKeepsExtendedAttributesAndSafeAcls) {
  tmp.write("probe", "");
  if (setxattr(tmp.file("probe").c_str(), "user.probe", "1", 1, 0) != 0 ||
      setxattr(tmp.file("probe").c_str(), "system.posix_acl_access", AccessAcl(4).data(), AccessAcl(4).size(), 0) != 0)
    GTEST_SKIP() << "the temporary folder's file system has no user attributes or ACLs: " << std::strerror(errno);
  struct Case {
    const char* name;
    bool inPlace;
    int sourceAcl;  // the named user's permissions in the source's ACL; -1: none
    bool aclKept;
  };
  const Case cases[] = {
      {"in place", true, -1, true},
      {"a source without ACL", false, -1, false},
      {"a source of the same ACL", false, 4, true},
      {"a source whose ACL grants less", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp.file("src"));
    std::filesystem::remove_all(tmp.file("dst"));
    tmp.write("src/a.txt", Cp1252);
    ASSERT_EQ(chmod(tmp.file("src/a.txt").c_str(), 0640), 0);
    const std::string target = c.inPlace ? "src/a.txt" : "dst/a.txt";
    if (!c.inPlace) tmp.write(target, "old");
    const std::string acl = AccessAcl(4);
    ASSERT_EQ(setxattr(tmp.file(target).c_str(), "user.origin", "kept", 4, 0), 0);
    ASSERT_EQ(setxattr(tmp.file(target).c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    if (c.sourceAcl >= 0) {
      const std::string sourceAcl = AccessAcl(static_cast<unsigned>(c.sourceAcl));
      ASSERT_EQ(
          setxattr(tmp.file("src/a.txt").c_str(), "system.posix_acl_access", sourceAcl.data(), sourceAcl.size(), 0), 0);
    }
    // "No dump" (chattr +d), where the file system has attribute flags.
    const bool flags = SetNoDump(tmp.file(target));
    settings.DestRoot = c.inPlace ? settings.SourceRoot : U(tmp.file("dst"));
    LogSink sink;
    ASSERT_EQ(Run(sink), "");
    EXPECT_EQ(tmp.read(target), Utf8);
    EXPECT_TRUE(!flags || HasNoDump(tmp.file(target)));
    EXPECT_EQ(Attribute(tmp.file(target), "user.origin"), "kept");
    EXPECT_EQ(Attribute(tmp.file(target), "system.posix_acl_access"), c.aclKept ? acl : "");
    struct stat st {};
    ASSERT_EQ(stat(tmp.file(target).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}
