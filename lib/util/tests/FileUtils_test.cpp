// Path composition, display shortening and the relation of a path to a root directory.
#include "util/FileUtils.h"

#include <gtest/gtest.h>

using namespace util;

namespace {

// A delimiter is added only when missing, so "/" stays "/" and an empty path stays empty instead
// of becoming the root.
TEST(FileUtils, WithTrailingDelimiter) {
  const struct {
    std::u16string_view path, result;
  } cases[] = {
      {u"/data", u"/data/"}, {u"/data/", u"/data/"}, {u"data", u"data/"}, {u"/", u"/"}, {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithTrailingDelimiter(c.path), c.result) << std::string(c.path.begin(), c.path.end());
}

// JoinPath does not collapse delimiters, so a sub starting with "/" gives "//". An empty side
// gives the other side unchanged.
TEST(FileUtils, JoinPath) {
  const struct {
    std::u16string_view dir, sub, result;
  } cases[] = {
      {u"/data", u"", u"/data"},
      {u"", u"Texts", u"Texts"},
      {u"/data", u"/Texts", u"/data//Texts"},
      {u"/data/", u"Texts", u"/data/Texts"},
      {u"/data", u"Texts/a.txt", u"/data/Texts/a.txt"},
      {u"", u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinPath(c.dir, c.sub), c.result) << std::string(c.result.begin(), c.result.end());
}

// The extension is added only when the name has no dot of its own, and a leading dot on it is
// dropped, so a lone "." adds nothing. An absolute name ignores the directory.
TEST(FileUtils, ComposeFileName) {
  const struct {
    const char* name;
    std::u16string_view dir, file, ext, result;
  } cases[] = {
      {"mask gets the mask extension", u"/data", u"*", u"*", u"/data/*.*"},
      {"dot of extension dropped", u"/data/", u"letter", u".txt", u"/data/letter.txt"},
      {"no extension", u"/data", u"notes", u"", u"/data/notes"},
      {"no directory", u"", u"*.txt", u"", u"*.txt"},
      {"absolute name ignores directory", u"/data", u"/other/a.txt", u"", u"/other/a.txt"},
      {"name with a dot keeps its own", u"/data", u"archive.tar", u"gz", u"/data/archive.tar"},
      {"mask with a dot keeps its own", u"/data", u"*.*", u"txt", u"/data/*.*"},
      {"colon is an ordinary character", u"/data", u"a:b", u"txt", u"/data/a:b.txt"},
      {"settings file", u"/home/u/.config", u"codeshift", u"ini", u"/home/u/.config/codeshift.ini"},
      {"lone dot as extension", u"/data", u"x", u".", u"/data/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeFileName(c.dir, c.file, c.ext), c.result) << c.name;
}

TEST(FileUtils, ElidePath) {
  // This path is 48 units long, which the limits of 48 and 49 below straddle.
  constexpr std::u16string_view letter = u"/data/Texts/Archive/2019/Letters/letter-0001.txt";
  const struct {
    const char* name;
    std::u16string_view path;
    int maxLen;
    std::u16string_view result;
  } cases[] = {
      {"keeps three leading folders", letter, 40, u"/data/Texts/Archive/.../letter-0001.txt"},
      {"keeps one leading folder", letter, 30, u"/data/.../letter-0001.txt"},
      {"keeps only the root", letter, 20, u"/.../letter-0001.txt"},
      {"nothing fits: end of path, one over", letter, 19, u"...s/letter-0001.txt"},
      {"exactly the limit is shortened", letter, 48, u"/data/Texts/Archive/2019/.../letter-0001.txt"},
      {"shorter than the limit", letter, 49, letter},
      {"short path unchanged", u"/data/notes.txt", 16, u"/data/notes.txt"},
      {"short path at the limit", u"/data/notes.txt", 15, u"/.../notes.txt"},
      {"last component too long", u"/a-very-long-file-name-for-testing.txt", 20, u"...me-for-testing.txt"},
      {"no delimiter", u"readme-with-a-long-name.txt", 12, u"...g-name.txt"},
      {"trailing delimiter not counted", u"/data/Texts/", 12, u"/.../Texts/"},
      {"trailing delimiter, nothing fits", u"/data/Texts/", 10, u"...a/Texts/"},
      {"relative path", u"data/Texts/Archive/x.txt", 15, u"data/.../x.txt"},
      {"empty path, zero limit", u"", 0, u"..."},
      {"empty path", u"", 5, u""},
      {"limit below three", u"abc", 2, u"..."},
      {"negative limit", u"/data/x", -1, u"..."},
      {"root alone", u"/", 1, u"..."},
  };
  // A path is kept only when shorter than maxLen. Otherwise as many leading folders as fit are
  // kept, followed by "/..." and the last component, within maxLen: the limit of 20 lands exactly
  // on 20 units. When even the root does not fit, the result is "..." plus the last maxLen - 2
  // units, one over the limit: 19 gives 20 units. A limit of 2 or less, or an empty path at 0,
  // gives "...".
  for (const auto& c : cases) EXPECT_EQ(ElidePath(c.path, c.maxLen), c.result) << c.name;
}

TEST(FileUtils, IsInDirectoryTree) {
  const struct {
    const char* name;
    std::u16string_view root, path;
    bool inside;
  } cases[] = {
      {"below, other case", u"/data", u"/DATA/Texts", true},
      {"the root itself", u"/data", u"/data", true},
      {"root with delimiter", u"/data/", u"/data", true},
      {"path with delimiter", u"/data", u"/Data/", true},
      {"sibling with longer name", u"/data", u"/data2", false},
      {"sibling below", u"/data", u"/data2/x", false},
      {"above the root", u"/data/Texts", u"/data", false},
      {"file-system root", u"/", u"/home/x", true},
      {"empty root", u"", u"/data", false},
      {"empty root and path", u"", u"", false},
      {"umlaut folded", u"/\u00C4rger", u"/\u00E4rger/x", true},
  };
  // Comparison ignores case, folding beyond ASCII too (Ä and ä). A match must end at a delimiter,
  // so "/data2" is not inside "/data". Trailing delimiters on either side are ignored, and an
  // empty root contains nothing.
  for (const auto& c : cases) EXPECT_EQ(IsInDirectoryTree(c.root, c.path), c.inside) << c.name;
}

TEST(FileUtils, RelativeToRoot) {
  const struct {
    const char* name;
    std::u16string_view root, path, result;
  } cases[] = {
      {"same directory, other case", u"/Data/", u"/data", u""},
      {"outside the root", u"/data", u"/other/", u"/other/"},
      {"trailing delimiter kept", u"/data", u"/data/Texts/2019/", u"Texts/2019/"},
      {"root with delimiter", u"/data/", u"/data/Texts", u"Texts"},
      {"case of the path kept", u"/Data", u"/DATA/texts/a.txt", u"texts/a.txt"},
      {"sibling with longer name", u"/data", u"/data2/x", u"/data2/x"},
      {"file-system root", u"/", u"/home/x", u"home/x"},
      {"empty root", u"", u"/data/x", u"/data/x"},
      {"both empty", u"", u"", u""},
  };
  // The result is the path after the root and its delimiter, in the path's own case, keeping a
  // trailing delimiter. The root itself gives an empty text. A path outside the root, or any path
  // under an empty root, comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(RelativeToRoot(c.root, c.path), c.result) << c.name;
}

TEST(FileUtils, IsRegularEntryName) {
  const struct {
    std::u16string_view name, excluded;
    bool regular;
  } cases[] = {
      {u".", u"", false}, {u"..", u"", false},       {u".profile", u"", true}, {u"...", u"", true}, {u"", u"", true},
      {u"", u"~", true},  {u"~backup", u"~", false}, {u"_x", u"~_", false},    {u"a~", u"~", true},
  };
  for (const auto& c : cases) {
    // "." and ".." are not regular, but other names starting with a dot are. A name whose first
    // unit is any of the excluded characters is not regular ("~backup" with "~", "_x" with "~_"),
    // while one holding it later ("a~") is. An empty name is regular.
    EXPECT_EQ(IsRegularEntryName(c.name, c.excluded), c.regular) << std::string(c.name.begin(), c.name.end());
  }
}

}  // namespace
