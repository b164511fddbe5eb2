// Special folders follow the XDG environment and give empty text when they cannot be named.
#include "shell/ShellFolders.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using testsupport::ScopedEnv;

}  // namespace

// A trailing delimiter on XDG_CONFIG_HOME is dropped; once the variable is unset, HOME plus
// "/.config" is used. The inner block restores the variable before the second half.
TEST(ShellFolders, AppDataFollowsXdgConfigHomeElseHome) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg-test/");
    EXPECT_EQ(util::AppDataFolder(), u"/tmp/cfg-test");
  }
  // Passing nullptr unsets the variable for the scope.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(util::AppDataFolder(), u"/home/someone/.config");
}

TEST(ShellFolders, NoHomeGivesEmptyText) {
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(util::AppDataFolder(), u"");
  EXPECT_EQ(util::PersonalFolder(), u"");
}

TEST(ShellFolders, PersonalFolderHasNoTrailingDelimiter) {
  ScopedEnv home("HOME", "/tmp");
  const std::u16string docs = util::PersonalFolder();
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs.front(), u'/');
  EXPECT_NE(docs.back(), u'/');
}

TEST(ShellFolders, UnknownIdentifierGivesEmptyText) {
  EXPECT_EQ(util::ShellFolderPath(12345), u"");
  EXPECT_EQ(util::ShellFolderPath(-1), u"");
}

TEST(ShellFolders, ProgramFolderIsTheExecutablesFolder) {
  const std::u16string dir = util::ShellFolderPath(util::CSIDL_PROGRAM_FILES);
  ASSERT_FALSE(dir.empty());
  // find returns the first match, so equality with the end position also proves "/lib/shell"
  // appears nowhere earlier in the path.
  EXPECT_EQ(dir.find(u"/lib/shell"), dir.size() - std::u16string(u"/lib/shell").size());
}

// Without user-dirs.dirs, documents fall back to the home folder and the desktop to home plus
// "/Desktop". With the file, quoted values are read, $HOME is expanded and a trailing delimiter
// dropped, and "$HOME/" alone means the home folder.
TEST(ShellFolders, DocumentsFollowTheUserDirsFileElseHome) {
  testsupport::TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  const std::u16string h(dir.path().begin(), dir.path().end());

  // Not configured: the home folder itself, not an invented Documents folder.
  EXPECT_EQ(util::PersonalFolder(), h);
  EXPECT_EQ(util::ShellFolderPath(util::CSIDL_DESKTOP), h + u"/Desktop");

  dir.write(".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"/srv/desk/\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(util::PersonalFolder(), h + u"/Dokumente");
  EXPECT_EQ(util::ShellFolderPath(util::CSIDL_DESKTOP), u"/srv/desk");

  dir.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");  // disabled: home
  EXPECT_EQ(util::PersonalFolder(), h);
}

// A relative XDG_CONFIG_HOME falls back to HOME/.config; the non-UTF-8 byte 0xF6 is expected as
// the code unit 0xDCF6.
TEST(ShellFolders, RelativeConfigHomeIsIgnoredAndNamesKeepTheirBytes) {
  ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
  ScopedEnv home("HOME", "/home/j\xF6rg");  // a Latin-1 byte: not UTF-8
  EXPECT_EQ(util::AppDataFolder(), u"/home/j\xDCF6rg/.config");
}

TEST(ShellFolders, HomeWithATrailingDelimiterGivesNoDoubledOne) {
  testsupport::TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  const std::u16string h(dir.path().begin(), dir.path().end());
  const std::string slash = dir.path() + "/";
  {
    ScopedEnv home("HOME", slash.c_str());
    EXPECT_EQ(util::AppDataFolder(), h + u"/.config");
    EXPECT_EQ(util::PersonalFolder(), h);
    dir.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ(util::PersonalFolder(), h + u"/Docs");
  }
  // A root home must not turn into "//.config", which would read as a network path.
  ScopedEnv home("HOME", "/");
  EXPECT_EQ(util::AppDataFolder(), u"/.config");
  EXPECT_EQ(util::PersonalFolder(), u"/");
  EXPECT_EQ(util::ShellFolderPath(util::CSIDL_DESKTOP), u"/Desktop");
}
