// Tree deletion on real temporary trees, with the removal calls failing on demand.
#include "fs/NativePath.h"
#include "shell/ShellDelete.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace stdfs = std::filesystem;

std::u16string U16(const std::string& native) { return fs::FromNativePath(native); }

// Plain ints only, so the child process can send the whole struct through a pipe as raw bytes.
struct Counts {
  int dirs = 0, files = 0, errors = 0;
};

// Every count starts at zero, so the result holds only what this one call reports.
Counts Delete(const std::string& base, const std::u16string& sub, bool deleteBase) {
  Counts c;
  util::DeleteDirectoryTree(U16(base), sub, deleteBase, c.dirs, c.files, c.errors);
  return c;
}

// Runs the deletion in a child process without root's privileges (as "nobody", owning the
// tree), so that permission bits stop it also when the tests run as root.
std::optional<Counts> DeleteUnprivileged(const testsupport::TempDir& tmp, const std::string& base, bool deleteBase) {
  // As root, lchown hands the tree to uid and gid 65534 and changes symbolic links themselves
  // rather than their targets; otherwise the current user already owns the tree.
  const bool root = geteuid() == 0;
  constexpr uid_t nobody = 65534;
  if (root) {
    if (lchown(tmp.path().c_str(), nobody, nobody) != 0) return std::nullopt;
    for (const auto& entry : stdfs::recursive_directory_iterator(tmp.path()))
      if (lchown(entry.path().c_str(), nobody, nobody) != 0) return std::nullopt;
  }
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(fds[0]);
    // Supplementary groups are dropped and the group is set before setuid, because after setuid
    // the child no longer has the privilege to change them. Exit code 2 marks a failed switch and
    // 3 a failed write.
    if (root && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
    Counts c;
    util::DeleteDirectoryTree(U16(base), u"", deleteBase, c.dirs, c.files, c.errors);
    const bool written = write(fds[1], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
    _exit(written ? 0 : 3);
  }
  // Closing the parent's copy of the write end lets read see end of file if the child dies before
  // writing, instead of blocking.
  close(fds[1]);
  Counts c;
  const bool read = ::read(fds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A short read or a child that did not exit with 0 gives nullopt, which the callers turn into a
  // failed ASSERT.
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return c;
}

// Restores the real removal calls when a test ends.
struct FailingRemoval {
  // Fails exactly one path with EBUSY and unlinks every other one, reporting errno when unlink
  // fails; the second slot is left empty.
  explicit FailingRemoval(std::string failingFile) {
    util::SetRemovalCalls({[failingFile](const std::string& path) {
                             if (path == failingFile) return EBUSY;
                             return unlink(path.c_str()) == 0 ? 0 : errno;
                           },
                           {}});
  }
  ~FailingRemoval() { util::SetRemovalCalls({}); }
};

// A and B are counted as folders, and x and y as files.
TEST(DeleteDirectoryTree, RemovesNestedTreeAndCountsFoldersAndFiles) {
  testsupport::TempDir tmp;
  tmp.write("A/x", "1");
  tmp.write("A/B/y", "2");
  const Counts c = Delete(tmp.file("A"), u"", true);
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 2);
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("A"));
}

// With the base kept, only B is counted as a removed folder.
TEST(DeleteDirectoryTree, KeepsEmptiedBaseWhenAsked) {
  testsupport::TempDir tmp;
  tmp.write("A/x", "1");
  tmp.write("A/B/y", "2");
  const Counts c = Delete(tmp.file("A"), u"", false);
  EXPECT_EQ(c.dirs, 1);
  EXPECT_EQ(c.files, 2);
  EXPECT_EQ(c.errors, 0);
  ASSERT_TRUE(tmp.exists("A"));
  EXPECT_TRUE(stdfs::is_empty(tmp.file("A")));
}

TEST(DeleteDirectoryTree, StartsAtSubfolderOfBase) {
  testsupport::TempDir tmp;
  tmp.write("A/B/C/z", "1");
  tmp.write("A/keep", "1");
  // A subfolder below the base is removed even when the base is to stay.
  const Counts c = Delete(tmp.file("A"), u"B", false);
  // B and C are counted as folders, and z is the only file.
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 1);
  EXPECT_FALSE(tmp.exists("A/B"));
  EXPECT_TRUE(tmp.exists("A/keep"));
}

// The read-only file goes because unlinking depends on its folder's permission, not on the file's
// own mode. A and .config make the two folders, and hidden names count like any others.
TEST(DeleteDirectoryTree, DeletesReadOnlyAndHiddenFiles) {
  testsupport::TempDir tmp;
  tmp.write("A/.hidden", "1");
  tmp.write("A/readonly", "2");
  chmod(tmp.file("A/readonly").c_str(), 0444);
  tmp.write("A/.config/settings", "3");
  const Counts c = Delete(tmp.file("A"), u"", true);
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 3);
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("A"));
}

TEST(DeleteDirectoryTree, UndeletableFileKeepsItsFolderAndFailsTheParent) {
  testsupport::TempDir tmp;
  tmp.write("A/B/y", "1");
  FailingRemoval seam(tmp.file("A/B/y"));
  const Counts c = Delete(tmp.file("A"), u"", true);
  // The file and the removal of A fail; B stays without an error of its own.
  EXPECT_EQ(c.files, 0);
  EXPECT_EQ(c.dirs, 0);
  EXPECT_EQ(c.errors, 2);
  EXPECT_TRUE(tmp.exists("A/B/y"));
}

// One locked folder below A, with its mode and whether a file is put in it first, plus the counts
// the unprivileged deletion must report and whether the folder must survive.
struct PermissionCase {
  const char* name;
  const char* lockedDir;  // below A
  mode_t mode;
  bool lockedDirHoldsFile;
  Counts want;
  bool lockedDirStays;
};

TEST(DeleteDirectoryTree, PermissionsThatStopTheDeletion) {
  const PermissionCase cases[] = {
      // The file in B and then A's removal fail; B stays without an error of its own.
      {"folder without write permission", "B", 0555, true, {0, 0, 2}, true},
      // A folder that cannot be listed is removed when it is empty after all...
      {"empty unreadable folder", "B", 0000, false, {2, 0, 0}, false},
      // ...and otherwise fails its own removal and that of A.
      {"unreadable folder with a file", "B", 0000, true, {0, 0, 2}, true},
  };
  for (const PermissionCase& pc : cases) {
    testsupport::TempDir tmp;
    // The file is written before chmod, since writing into a 0000 or 0555 folder would fail.
    stdfs::create_directories(tmp.file("A/") + pc.lockedDir);
    if (pc.lockedDirHoldsFile) tmp.write(std::string("A/") + pc.lockedDir + "/y", "1");
    chmod((tmp.file("A/") + pc.lockedDir).c_str(), pc.mode);
    // The deletion runs unprivileged so that a root test run, which ignores permission bits, still
    // meets them.
    const std::optional<Counts> c = DeleteUnprivileged(tmp, tmp.file("A"), true);
    // The mode is restored before any ASSERT can return, so the temporary folder can still be
    // removed afterwards.
    chmod((tmp.file("A/") + pc.lockedDir).c_str(), 0755);
    ASSERT_TRUE(c.has_value()) << pc.name;
    EXPECT_EQ(c->dirs, pc.want.dirs) << pc.name;
    EXPECT_EQ(c->files, pc.want.files) << pc.name;
    EXPECT_EQ(c->errors, pc.want.errors) << pc.name;
    EXPECT_EQ(tmp.exists(std::string("A/") + pc.lockedDir), pc.lockedDirStays) << pc.name;
  }
}

// Mode 0300 allows entering and writing but not listing, so A's contents cannot be found; keeping
// A then gives a single error and leaves x intact.
TEST(DeleteDirectoryTree, UnreadableTopFolderThatIsToStayIsAnError) {
  testsupport::TempDir tmp;
  tmp.write("A/x", "1");
  chmod(tmp.file("A").c_str(), 0300);
  const std::optional<Counts> c = DeleteUnprivileged(tmp, tmp.file("A"), false);
  chmod(tmp.file("A").c_str(), 0755);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->dirs + c->files, 0);
  EXPECT_EQ(c->errors, 1);
  EXPECT_EQ(tmp.read("A/x"), "1");
}

TEST(DeleteDirectoryTree, LinkToFolderIsRemovedAsLinkAndNotFollowed) {
  testsupport::TempDir tmp;
  tmp.write("outside/precious", "keep me");
  tmp.write("A/x", "1");
  // Links to a folder and a file outside A check that the deletion never descends into a target or
  // removes it.
  stdfs::create_directory_symlink(tmp.file("outside"), tmp.file("A/link"));
  tmp.write("other", "2");
  stdfs::create_symlink(tmp.file("other"), tmp.file("A/filelink"));
  const Counts c = Delete(tmp.file("A"), u"", true);
  EXPECT_EQ(c.dirs, 2);   // the link and A
  EXPECT_EQ(c.files, 2);  // x and the link to a file
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("A"));
  EXPECT_EQ(tmp.read("outside/precious"), "keep me");
  EXPECT_EQ(tmp.read("other"), "2");
}

TEST(DeleteDirectoryTree, TopFolderThatIsALinkLeavesItsTargetAlone) {
  testsupport::TempDir tmp;
  tmp.write("outside/precious", "keep me");
  stdfs::create_directory_symlink(tmp.file("outside"), tmp.file("link"));
  // A top folder that is a link, kept as base, yields no counts at all.
  Counts c = Delete(tmp.file("link"), u"", false);
  EXPECT_EQ(c.dirs + c.files + c.errors, 0);
  // A trailing delimiter must not make the link look like the folder behind it.
  c = Delete(tmp.file("link/"), u"", false);
  EXPECT_EQ(c.dirs + c.files + c.errors, 0);
  EXPECT_EQ(tmp.read("outside/precious"), "keep me");
  // With deleteBase true, only the link itself goes, counted as one folder.
  c = Delete(tmp.file("link//"), u"", true);
  EXPECT_EQ(c.dirs, 1);
  EXPECT_EQ(c.files, 0);
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("link"));
  EXPECT_EQ(tmp.read("outside/precious"), "keep me");
}

// Counts preset to 5, 6 and 7 show that a missing path, a regular file and an empty path leave
// them untouched; the file also survives.
TEST(DeleteDirectoryTree, MissingPathOrFileCountsNothing) {
  testsupport::TempDir tmp;
  tmp.write("file", "1");
  Counts c{5, 6, 7};
  util::DeleteDirectoryTree(U16(tmp.file("missing")), u"", true, c.dirs, c.files, c.errors);
  util::DeleteDirectoryTree(U16(tmp.file("file")), u"", true, c.dirs, c.files, c.errors);
  util::DeleteDirectoryTree(u"", u"", true, c.dirs, c.files, c.errors);
  EXPECT_EQ(c.dirs, 5);
  EXPECT_EQ(c.files, 6);
  EXPECT_EQ(c.errors, 7);
  EXPECT_TRUE(tmp.exists("file"));
}

// Both names hold bytes that are not valid UTF-8; A and its subfolder make the two folders.
TEST(DeleteDirectoryTree, NonUtf8NamesAreDeletedUnderTheirOwnBytes) {
  testsupport::TempDir tmp;
  tmp.write("A/caf\xE9/n\xFF", "1");
  const Counts c = Delete(tmp.file("A"), u"", true);
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 1);
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("A"));
}

}  // namespace
