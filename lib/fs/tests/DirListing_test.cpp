// Wildcard listing: mask rules, fixed order, hidden entries, entry kinds and links.
#include "fs/DirListing.h"

#include "fs/Directories.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "util/Errors.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

using fs::DirEntry;
using fs::EntryKind;

namespace {

// Turns native bytes into the UTF-16 names the listing API takes; the non-UTF-8 test below shows
// that ToNativePath gives the same bytes back, so names made of any bytes survive the round trip.
std::u16string U(const std::string& native) { return fs::FromNativePath(native); }

// Keeps only the names, in the listing's own order, so comparing them with a vector checks the
// order as well as which names are there.
std::vector<std::u16string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::u16string> names;
  for (const DirEntry& e : entries) names.push_back(e.Name);
  return names;
}

}  // namespace

TEST(MatchesMask, TableOfCases) {
  struct Case {
    std::u16string mask, name;
    bool match;
  };
  // The rules these cases fix: "*" and "*.*" match every name, hidden or without a dot; case is
  // folded, also beyond ASCII; '?' is exactly one character, so a surrogate pair counts once and
  // "?.txt" refuses ".txt"; '*' may match nothing, and repeated stars change nothing; brackets are
  // literal; an empty mask matches only an empty name.
  const Case cases[] = {
      {u"*", u"readme", true},
      {u"*", u".hidden", true},
      {u"*.*", u"readme", true},  // no dot, still every name
      {u"*.*", u"a.b.c", true},
      {u"*.txt", u"a.txt", true},
      {u"*.txt", u"A.TXT", true},
      {u"*.TxT", u"notes.txt", true},
      {u"*.txt", u"a.txt.bak", false},
      {u"*.txt", u".txt", true},
      {u"*.txt", u"atxt", false},
      {u"?.txt", u"a.txt", true},
      {u"?.txt", u"ab.txt", false},
      {u"?.txt", u".txt", false},
      {u"a*b*c", u"aXbYbZc", true},
      {u"a*b*c", u"aXbYcZ", false},
      {u"**x", u"x", true},
      {u"*.", u"name", false},
      {u"", u"", true},
      {u"", u"a", false},
      {u"\u00C4rger.txt", u"\u00E4RGER.TXT", true},  // folding beyond ASCII
      {u"?", u"\U0001F600", true},                   // one character, two code units
      {u"x?", u"x\xDCE4", true},                     // an escaped non-UTF-8 byte
      {u"[a].txt", u"[a].txt", true},                // brackets are ordinary
      {u"[a].txt", u"a.txt", false},
  };
  // Mask and name are narrowed unit by unit only to label a failure; the comparison itself uses
  // the full UTF-16 strings.
  for (const Case& c : cases)
    EXPECT_EQ(fs::MatchesMask(c.mask, c.name), c.match)
        << std::string(c.mask.begin(), c.mask.end()) << " / " << std::string(c.name.begin(), c.name.end());
}

// Each kind of entry the listing tells apart ends in ".txt" where possible, so the single mask
// "*.txt" meets files differing only in case, a hidden file, links to a folder, to a file and to
// nothing, and a FIFO; "c.csv", "other" and "Sub" are there for the masks that match everything.
class DirListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("b.txt", "");
    dir.write("A.TXT", "");
    dir.write("a.txt", "");
    dir.write(".hidden.txt", "");
    dir.write("c.csv", "");
    dir.write("Sub/inner.txt", "");
    dir.write("other/x", "");
    // Link targets are absolute paths; "missing" is never made, so dangling.txt leads nowhere.
    ASSERT_EQ(symlink((dir.path() + "/other").c_str(), dir.file("linkdir.txt").c_str()), 0);
    ASSERT_EQ(symlink((dir.path() + "/b.txt").c_str(), dir.file("linkfile.txt").c_str()), 0);
    ASSERT_EQ(symlink((dir.path() + "/missing").c_str(), dir.file("dangling.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
  }
  testsupport::TempDir dir;
};

// The expected order folds case and puts the upper-case name first among names that differ only in
// case: ".hidden.txt", then "A.TXT", then "a.txt", then "b.txt".
TEST_F(DirListingTest, FilesInFixedOrderWithHiddenOnes) {
  // ListFiles keeps the dangling link and the link to a file but drops the link to a folder and
  // the FIFO; nothing below Sub is listed.
  const auto files = fs::ListDirectory(U(dir.path()), u"*.txt", fs::ListFiles);
  EXPECT_EQ(Names(files), (std::vector<std::u16string>{u".hidden.txt", u"A.TXT", u"a.txt", u"b.txt", u"dangling.txt",
                                                       u"linkfile.txt"}));
  // The dangling link is reported as File, like the link to a regular file.
  for (const DirEntry& e : files) EXPECT_EQ(e.Kind, EntryKind::File);
}

TEST_F(DirListingTest, DirectoriesAndLinksToThemAreTold) {
  // "*.*" also takes "other" and "Sub", which have no dot. A link to a folder is DirectoryLink,
  // any other link File, the FIFO Other; "Sub" sorts after "pipe.txt" because case is folded.
  const auto all = fs::ListDirectory(U(dir.path()), u"*.*", fs::ListAll);
  std::vector<std::pair<std::u16string, EntryKind>> got;
  for (const DirEntry& e : all) got.emplace_back(e.Name, e.Kind);
  EXPECT_EQ(got, (std::vector<std::pair<std::u16string, EntryKind>>{
                     {u".hidden.txt", EntryKind::File},
                     {u"A.TXT", EntryKind::File},
                     {u"a.txt", EntryKind::File},
                     {u"b.txt", EntryKind::File},
                     {u"c.csv", EntryKind::File},
                     {u"dangling.txt", EntryKind::File},
                     {u"linkdir.txt", EntryKind::DirectoryLink},
                     {u"linkfile.txt", EntryKind::File},
                     {u"other", EntryKind::Directory},
                     {u"pipe.txt", EntryKind::Other},
                     {u"Sub", EntryKind::Directory},
                 }));
  // ListDirectories takes the link to a folder along with the real folders.
  EXPECT_EQ(Names(fs::ListDirectory(U(dir.path()), u"*", fs::ListDirectories)),
            (std::vector<std::u16string>{u"linkdir.txt", u"other", u"Sub"}));
}

TEST_F(DirListingTest, SearchPathSplitsAtLastDelimiter) {
  // ListMatching splits at the last '/': the folder comes before it and the mask after it, and the
  // mask matches without regard to case.
  EXPECT_EQ(Names(fs::ListMatching(U(dir.path()) + u"/Sub/*.TXT", fs::ListFiles)),
            std::vector<std::u16string>{u"inner.txt"});
  // A folder that does not exist yields an empty list, not an exception.
  EXPECT_TRUE(fs::ListMatching(U(dir.path()) + u"/nowhere/*", fs::ListAll).empty());
  // A trailing '/' leaves an empty mask, which matches no real name.
  EXPECT_TRUE(fs::ListMatching(U(dir.path()) + u"/", fs::ListAll).empty());

  // Without a delimiter the current directory is searched.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.file("Sub").c_str()), 0);
  const auto here = fs::ListMatching(u"*.txt", fs::ListFiles);
  // The old directory is restored before the check, so a failed expectation does not leave later
  // tests in Sub.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(Names(here), std::vector<std::u16string>{u"inner.txt"});
}

// The name holds the lone byte 0xE9, which is not valid UTF-8; '?' matches it as one character,
// and ToNativePath gives the exact bytes back.
TEST(DirListing, NonUtf8NamesAreListedUnderTheirOwnBytes) {
  testsupport::TempDir dir;
  dir.write("caf\xE9.txt", "x");
  const auto files = fs::ListDirectory(U(dir.path()), u"caf?.TXT", fs::ListFiles);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::ToNativePath(files[0].Name), "caf\xE9.txt");
}

// A run takes a folder it made as empty: only a folder this call made itself may count.
TEST(Directories, ForceDirectoriesBeneathTellsWhetherItMadeTheLastFolder) {
  testsupport::TempDir dir;
  const std::u16string root = U(dir.path());
  // The cases run in order on one folder, so each depends on the ones before it: the first makes a
  // and b, the second finds b already there, the third makes only c under the a that now exists,
  // and neither "a" nor the empty relative path (the root itself) is made by these calls.
  const struct {
    const char16_t* relative;
    bool made;
  } cases[] = {
      {u"a/b/", true},   // every level new
      {u"a/b/", false},  // there already
      {u"a/c", true},    // below a folder that is there
      {u"a", false},     // a folder on the way made before
      {u"", false},      // the root itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::ToNativePath(c.relative));
    // Starting from the opposite of the expected value proves that the call writes the flag in
    // both directions.
    bool made = !c.made;
    EXPECT_EQ(fs::ForceDirectoriesBeneath(root, c.relative, &made), 0);
    EXPECT_EQ(made, c.made);
  }
  dir.write("file", "");
  bool made = true;
  // A regular file on the way gives ENOTDIR and leaves made false.
  EXPECT_EQ(fs::ForceDirectoriesBeneath(root, u"file/below", &made), ENOTDIR);
  EXPECT_FALSE(made);
}

TEST(Directories, ForceDirectoriesMakesMissingParents) {
  testsupport::TempDir dir;
  const std::u16string deep = U(dir.path()) + u"/a/b/c/";
  EXPECT_FALSE(fs::DirectoryExists(deep));
  EXPECT_TRUE(fs::ForceDirectories(deep));
  EXPECT_TRUE(fs::DirectoryExists(deep));
  // A second call on the folder that now exists still returns true.
  EXPECT_TRUE(fs::ForceDirectories(deep));  // already there

  dir.write("file", "");
  EXPECT_FALSE(fs::DirectoryExists(U(dir.file("file"))));
  // A regular file in the way makes the call return false, whereas the empty path below raises
  // AppError instead of returning false.
  EXPECT_FALSE(fs::ForceDirectories(U(dir.file("file/below"))));
  EXPECT_FALSE(fs::DirectoryExists(u""));
  try {
    fs::ForceDirectories(u"");
    FAIL() << "no error for an empty path";
  } catch (const util::AppError& e) {
    EXPECT_EQ(e.message(), u"Unable to create directory");
  }
}
