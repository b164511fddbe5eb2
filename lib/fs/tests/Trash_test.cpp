// The freedesktop Trash without a toolkit: entries with their .trashinfo, names that are
// taken already, and a replacement that keeps the old content in the Trash or in place,
// whichever step fails.
#include "fs/Trash.h"

#include "fs/FileIO.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace {

using testsupport::ErrorOf;
using testsupport::TempDir;

// The home Trash in the test's own folder (on the file system of the files it trashes).
class TrashTest : public ::testing::Test {
 protected:
  // Pointing XDG_DATA_HOME at the test folder puts the home Trash at data/Trash under it. The
  // earlier value is kept so that TearDown can restore it, or unset the variable if there was
  // none.
  void SetUp() override {
    if (const char* saved = std::getenv("XDG_DATA_HOME")) saved_ = saved;
    setenv("XDG_DATA_HOME", tmp.file("data").c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string Trashed(const std::string& name) const { return tmp.read("data/Trash/files/" + name); }
  std::string Info(const std::string& name) const { return tmp.read("data/Trash/info/" + name + ".trashinfo"); }
  // A Trash subfolder that was never created counts as zero entries, so a Trash the test never
  // touched needs no special case.
  size_t Entries(const std::string& folder) const {
    const std::string path = tmp.file("data/Trash/" + folder);
    if (!std::filesystem::exists(path)) return 0;
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator()));
  }
  // With TrashReplaced set, committing over an existing file sends the old file to the Trash
  // before the new content takes its name.
  void Replace(const std::string& name, const std::string& bytes) const {
    fs::SafeFileWriter writer(fs::FromNativePath(tmp.file(name)));
    writer.TrashReplaced(true);
    writer.Write(bytes);
    writer.Commit();
  }

  TempDir tmp;
  std::optional<std::string> saved_;
};

TEST_F(TrashTest, AnEntryCarriesItsOriginalPathAndDate) {
  tmp.write("dir/caf\xC3\xA9 50%.txt", "one");
  tmp.write("other/caf\xC3\xA9 50%.txt", "two");
  ASSERT_EQ(fs::MoveToTrash(fs::FromNativePath(tmp.file("dir/caf\xC3\xA9 50%.txt"))), 0);
  ASSERT_EQ(fs::MoveToTrash(fs::FromNativePath(tmp.file("other/caf\xC3\xA9 50%.txt"))), 0);
  EXPECT_FALSE(tmp.exists("dir/caf\xC3\xA9 50%.txt"));
  EXPECT_EQ(Trashed("caf\xC3\xA9 50%.txt"), "one");
  EXPECT_EQ(Trashed("caf\xC3\xA9 50%.2.txt"), "two");  // the name was taken
  const std::regex info("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
  std::smatch match;
  const std::string first = Info("caf\xC3\xA9 50%.txt");
  ASSERT_TRUE(std::regex_match(first, match, info)) << first;
  // The Path line percent-encodes the original path: the two UTF-8 bytes become %C3%A9, the space
  // %20 and the percent sign %25, while the slashes stay as they are.
  EXPECT_EQ(match[1].str(), tmp.file("dir/caf%C3%A9%2050%25.txt"));
  const std::string second = Info("caf\xC3\xA9 50%.2.txt");
  ASSERT_TRUE(std::regex_match(second, match, info)) << second;
  EXPECT_EQ(match[1].str(), tmp.file("other/caf%C3%A9%2050%25.txt"));

  tmp.write("folder/inner.txt", "x");
  // A folder given with a trailing slash goes to the Trash whole, contents included. A missing
  // file returns ENOENT instead of throwing.
  ASSERT_EQ(fs::MoveToTrash(fs::FromNativePath(tmp.file("folder/"))), 0);
  EXPECT_EQ(Trashed("folder/inner.txt"), "x");
  EXPECT_EQ(fs::MoveToTrash(fs::FromNativePath(tmp.file("gone.txt"))), ENOENT);
}

TEST_F(TrashTest, AReplacedFileGoesToTheTrashANewOneLeavesNothingThere) {
  tmp.write("a.txt", "old");
  Replace("a.txt", "new");
  EXPECT_EQ(tmp.read("a.txt"), "new");
  EXPECT_EQ(Trashed("a.txt"), "old");
  // The .trashinfo records the path of the file that was replaced, not a path inside the Trash.
  EXPECT_NE(Info("a.txt").find("\nPath=" + tmp.file("a.txt") + "\n"), std::string::npos);
  Replace("a.txt", "newer");
  // The second replacement finds a.txt already taken in the Trash and uses a.2.txt, with the
  // number placed before the extension.
  EXPECT_EQ(Trashed("a.2.txt"), "new");
  // Replacing a file that did not exist sends nothing to the Trash, so the two replacements of
  // a.txt are the only entries in files and in info.
  Replace("b.txt", "fresh");
  EXPECT_EQ(Entries("files"), 2u);
  EXPECT_EQ(Entries("info"), 2u);
}

// Whichever step fails, the old content is in place and the Trash holds nothing of it.
TEST_F(TrashTest, AFailedReplacementKeepsTheOldFileAndWithdrawsItsEntry) {
  tmp.write("a.txt", "old");
  struct Case {
    const char* step;
    void (*install)(fs::FileSystemCalls&);
    std::string message;
  };
  const Case cases[] = {
      {"link into the Trash",
       [](fs::FileSystemCalls& c) {
         // Only the Trash's link: the writer names its own file through linkat too.
         c.linkat = [](int fromDir, const char* from, int toDir, const char* to, int flags) {
           // Links whose target lies outside Trash/files go to the real linkat, so only the step
           // that links the old file into the Trash fails.
           if (std::string_view(to).find("/Trash/files/") == std::string_view::npos)
             return fs::RealFileSystemCalls().linkat(fromDir, from, toDir, to, flags);
           errno = EPERM;
           return -1;
         };
       },
       "Cannot move \"" + tmp.file("a.txt") + "\" to the Trash, so it was not replaced. Operation not permitted"},
      {"rename over the old name",
       [](fs::FileSystemCalls& c) {
         // Both rename and renameat fail, so the last step, putting the new file under the old
         // name, fails whichever of the two calls the writer uses.
         c.rename = [](const char*, const char*) {
           errno = EIO;
           return -1;
         };
         c.renameat = [](int, const char*, int, const char*) {
           errno = EIO;
           return -1;
         };
       },
       "Cannot create file \"" + tmp.file("a.txt") + "\". Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fs::FileSystemCallsGuard guard;
    c.install(fs::FileSystem());
    // The message the replacement fails with must name the step: either the Trash could not take
    // the old file, or the new file could not be created.
    EXPECT_EQ(ErrorOf([&] { Replace("a.txt", "new"); }), c.message);
    EXPECT_EQ(tmp.read("a.txt"), "old");
    // In the rename case the old file had already been linked into the Trash, so empty files and
    // info folders show that its entry was withdrawn.
    EXPECT_EQ(Entries("files"), 0u);
    EXPECT_EQ(Entries("info"), 0u);
  }
}

}  // namespace
