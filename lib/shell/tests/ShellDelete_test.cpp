// Deletion into the Trash and permanent deletion through the shell entry points.
#include "shell/ShellDelete.h"

#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace stdfs = std::filesystem;

std::u16string U16(const std::string& native) { return fs::FromNativePath(native); }

// Points the user's Trash (XDG_DATA_HOME/Trash) into the test's own folder.
struct ScopedDataHome : testsupport::ScopedEnv {
  explicit ScopedDataHome(const std::string& dir) : ScopedEnv("XDG_DATA_HOME", dir) {}
};

// The third argument true moves the item into XDG_DATA_HOME/Trash, where the tree lands under
// files and a .trashinfo record under info; 0 means success.
TEST(ShellDeleteItem, UndoableDeletionMovesFolderToTheTrash) {
  testsupport::TempDir tmp;
  ScopedDataHome home(tmp.file("data"));
  // Only the data folder is made here; the Trash folders below it come from the call.
  stdfs::create_directories(tmp.file("data"));
  tmp.write("work/Letters/a.txt", "hello");
  // The chooser passes the folder with a trailing delimiter.
  EXPECT_EQ(util::ShellDeleteItem(nullptr, U16(tmp.file("work/Letters/")), true, false), 0);
  EXPECT_FALSE(tmp.exists("work/Letters"));
  EXPECT_EQ(tmp.read("data/Trash/files/Letters/a.txt"), "hello");
  EXPECT_TRUE(tmp.exists("data/Trash/info/Letters.trashinfo"));
}

TEST(ShellDeleteItem, PermanentDeletionRemovesTheWholeTree) {
  testsupport::TempDir tmp;
  tmp.write("work/Letters/a.txt", "1");
  tmp.write("work/Letters/old/b.txt", "2");
  // With false, the tree is removed permanently while its parent stays.
  EXPECT_EQ(util::ShellDeleteItem(nullptr, U16(tmp.file("work/Letters/")), false, false), 0);
  EXPECT_FALSE(tmp.exists("work/Letters"));
  EXPECT_TRUE(tmp.exists("work"));
}

// Failures return errno values: ENOENT for a missing path in either mode and for an empty path,
// and some nonzero code for "/".
TEST(ShellDeleteItem, FailuresGiveErrnoCodes) {
  testsupport::TempDir tmp;
  EXPECT_EQ(util::ShellDeleteItem(nullptr, U16(tmp.file("missing")), true, false), ENOENT);
  EXPECT_EQ(util::ShellDeleteItem(nullptr, U16(tmp.file("missing")), false, false), ENOENT);
  EXPECT_EQ(util::ShellDeleteItem(nullptr, u"", true, false), ENOENT);
  EXPECT_NE(util::ShellDeleteItem(nullptr, u"/", true, false), 0);

  tmp.write("work/Letters/a.txt", "1");
  // A removal call that fails every path with EACCES shows that code returned unchanged, with the
  // file left in place.
  util::SetRemovalCalls({[](const std::string&) { return EACCES; }, {}});
  EXPECT_EQ(util::ShellDeleteItem(nullptr, U16(tmp.file("work/Letters")), false, false), EACCES);
  util::SetRemovalCalls({});
  EXPECT_TRUE(tmp.exists("work/Letters/a.txt"));
}

TEST(ShellDeleteFiles, BehavesLikeShellDeleteItem) {
  testsupport::TempDir tmp;
  tmp.write("work/Letters/a.txt", "1");
  EXPECT_EQ(util::ShellDeleteFiles(nullptr, U16(tmp.file("work/Letters/")), u"", false, true), 0);
  EXPECT_FALSE(tmp.exists("work/Letters"));
  // Repeating the call on the deleted folder gives ENOENT, whatever text the third argument
  // carries.
  EXPECT_EQ(util::ShellDeleteFiles(nullptr, U16(tmp.file("work/Letters/")), u"Deleting", false, true), ENOENT);
}

}  // namespace
