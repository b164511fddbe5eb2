// Tree deletion on real temporary trees, with the removal calls failing on demand.
#include "util/shell/ShellDelete.h"

#include "platform/NativePath.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The base path is converted from its native bytes into the form DeleteDirectoryTree takes.
std::u16string U16(const std::string& native) { return platform::FromNativePath(native); }

struct Counts {
  int dirs = 0, files = 0, errors = 0;
};

// Each call starts from zeroed counters. DeleteDirectoryTree adds to them through the references,
// as MissingPathOrFileCountsNothing shows by starting at 5, 6 and 7.
Counts Delete(const std::string& base, const std::u16string& sub, bool deleteBase) {
  Counts c;
  util::DeleteDirectoryTree(U16(base), sub, deleteBase, c.dirs, c.files, c.errors);
  return c;
}

// Restores the real removal calls when a test ends.
struct FailingRemoval {
  // The first call of the pair fails with EBUSY for exactly failingFile and really unlinks every
  // other path, returning errno when unlink fails. The second call is left empty.
  explicit FailingRemoval(std::string failingFile) {
    util::SetRemovalCalls({[failingFile](const std::string& path) {
                             if (path == failingFile) return EBUSY;
                             return unlink(path.c_str()) == 0 ? 0 : errno;
                           },
                           {}});
  }
  // The destructor also runs when an ASSERT ends the test early, so a later test never inherits
  // the failing call.
  ~FailingRemoval() { util::SetRemovalCalls({}); }
};

TEST(DeleteDirectoryTree, RemovesNestedTreeAndCountsFoldersAndFiles) {
  testsupport::TempDir tmp;
  tmp.write("A/x", "1");
  tmp.write("A/B/y", "2");
  const Counts c = Delete(tmp.file("A"), u"", true);
  // The two folders are A and A/B, and the two files are x and y.
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 2);
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("A"));
}

TEST(DeleteDirectoryTree, KeepsEmptiedBaseWhenAsked) {
  testsupport::TempDir tmp;
  tmp.write("A/x", "1");
  tmp.write("A/B/y", "2");
  const Counts c = Delete(tmp.file("A"), u"", false);
  // Only B counts as a folder here, because A is emptied but kept.
  EXPECT_EQ(c.dirs, 1);
  EXPECT_EQ(c.files, 2);
  EXPECT_EQ(c.errors, 0);
  ASSERT_TRUE(tmp.exists("A"));
  EXPECT_TRUE(fs::is_empty(tmp.file("A")));
}

TEST(DeleteDirectoryTree, StartsAtSubfolderOfBase) {
  testsupport::TempDir tmp;
  tmp.write("A/B/C/z", "1");
  tmp.write("A/keep", "1");
  // A subfolder below the base is removed even when the base is to stay.
  const Counts c = Delete(tmp.file("A"), u"B", false);
  // B and B/C make the two folders and z the one file, while A and A/keep stay.
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 1);
  EXPECT_FALSE(tmp.exists("A/B"));
  EXPECT_TRUE(tmp.exists("A/keep"));
}

TEST(DeleteDirectoryTree, DeletesReadOnlyAndHiddenFiles) {
  testsupport::TempDir tmp;
  tmp.write("A/.hidden", "1");
  tmp.write("A/readonly", "2");
  // A read-only file is still removed, because on POSIX unlinking needs write permission on the
  // folder, not on the file.
  chmod(tmp.file("A/readonly").c_str(), 0444);
  tmp.write("A/.config/settings", "3");
  const Counts c = Delete(tmp.file("A"), u"", true);
  // The folders are A and A/.config; the files are .hidden, readonly and settings.
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 3);
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("A"));
}

TEST(DeleteDirectoryTree, UndeletableFileKeepsItsFolderAndFailsTheParent) {
  testsupport::TempDir tmp;
  tmp.write("A/B/y", "1");
  // The seam lives to the end of the test, so the Delete call below meets the failing removal of
  // y.
  FailingRemoval seam(tmp.file("A/B/y"));
  const Counts c = Delete(tmp.file("A"), u"", true);
  // The file and the removal of A fail; B stays without an error of its own.
  EXPECT_EQ(c.files, 0);
  EXPECT_EQ(c.dirs, 0);
  EXPECT_EQ(c.errors, 2);
  EXPECT_TRUE(tmp.exists("A/B/y"));
}

TEST(DeleteDirectoryTree, FolderWithoutWritePermissionKeepsItsFiles) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  testsupport::TempDir tmp;
  tmp.write("A/B/y", "1");
  // Without write permission on B, y cannot be unlinked. As with the EBUSY case, y and the
  // non-empty A give the two errors.
  chmod(tmp.file("A/B").c_str(), 0555);
  const Counts c = Delete(tmp.file("A"), u"", true);
  EXPECT_EQ(c.files, 0);
  EXPECT_EQ(c.dirs, 0);
  EXPECT_EQ(c.errors, 2);
}

TEST(DeleteDirectoryTree, LinkToFolderIsRemovedAsLinkAndNotFollowed) {
  testsupport::TempDir tmp;
  tmp.write("outside/precious", "keep me");
  tmp.write("A/x", "1");
  fs::create_directory_symlink(tmp.file("outside"), tmp.file("A/link"));
  tmp.write("other", "2");
  fs::create_symlink(tmp.file("other"), tmp.file("A/filelink"));
  const Counts c = Delete(tmp.file("A"), u"", true);
  // The link to a folder is counted as a folder, yet its target is not entered, so the check on
  // outside/precious below must still pass.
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
  fs::create_directory_symlink(tmp.file("outside"), tmp.file("link"));
  // Kept as base, a top folder that is a link is left alone and nothing is counted. Deleted, the
  // link itself is removed and counted once as a folder.
  Counts c = Delete(tmp.file("link"), u"", false);
  EXPECT_EQ(c.dirs + c.files + c.errors, 0);
  c = Delete(tmp.file("link"), u"", true);
  EXPECT_EQ(c.dirs, 1);
  EXPECT_EQ(c.files, 0);
  EXPECT_FALSE(tmp.exists("link"));
  EXPECT_EQ(tmp.read("outside/precious"), "keep me");
}

TEST(DeleteDirectoryTree, MissingPathOrFileCountsNothing) {
  testsupport::TempDir tmp;
  tmp.write("file", "1");
  // The counters start at non-zero values to show that a missing path, a regular file and an empty
  // path leave them untouched rather than reset.
  Counts c{5, 6, 7};
  util::DeleteDirectoryTree(U16(tmp.file("missing")), u"", true, c.dirs, c.files, c.errors);
  util::DeleteDirectoryTree(U16(tmp.file("file")), u"", true, c.dirs, c.files, c.errors);
  util::DeleteDirectoryTree(u"", u"", true, c.dirs, c.files, c.errors);
  EXPECT_EQ(c.dirs, 5);
  EXPECT_EQ(c.files, 6);
  EXPECT_EQ(c.errors, 7);
  EXPECT_TRUE(tmp.exists("file"));
}

TEST(DeleteDirectoryTree, NonUtf8NamesAreDeletedUnderTheirOwnBytes) {
  testsupport::TempDir tmp;
  // The names hold bytes that are not valid UTF-8, so they must survive the path conversion byte
  // for byte to be found and deleted.
  tmp.write("A/caf\xE9/n\xFF", "1");
  const Counts c = Delete(tmp.file("A"), u"", true);
  EXPECT_EQ(c.dirs, 2);
  EXPECT_EQ(c.files, 1);
  EXPECT_EQ(c.errors, 0);
  EXPECT_FALSE(tmp.exists("A"));
}

}  // namespace
