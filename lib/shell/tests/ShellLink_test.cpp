// Links: symbolic links made absolute, .desktop links with their URL, and what is no link.
#include "shell/ShellLink.h"

#include "fs/NativePath.h"
#include "shell/OptionalFeatures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace stdfs = std::filesystem;

std::u16string U16(const std::string& native) { return fs::FromNativePath(native); }

// Collects the return value and all four outputs of one call.
struct Link {
  bool ok = false;
  std::u16string target, arguments, workDir, description;
};

// Every output starts as "stale", so the tests can see that ResolveShellLink empties each one.
Link Resolve(const std::string& file) {
  Link l{false, u"stale", u"stale", u"stale", u"stale"};
  l.ok = util::ResolveShellLink(U16(file), l.target, l.arguments, l.workDir, l.description);
  return l;
}

// An absolute link, a relative one through "." and one through ".." from a subfolder must all give
// the same absolute folder.
TEST(ResolveShellLink, SymbolicLinksGiveAbsoluteTargets) {
  testsupport::TempDir tmp;
  stdfs::create_directories(tmp.file("data/texts"));
  stdfs::create_directory_symlink(tmp.file("data/texts"), tmp.file("absolute"));
  stdfs::create_directory_symlink("data/./texts", tmp.file("relative"));
  stdfs::create_directories(tmp.file("sub"));
  stdfs::create_directory_symlink("../data/texts", tmp.file("sub/up"));
  // create_symlink does not need its target to exist, so this link dangles.
  stdfs::create_symlink("//server/share", tmp.file("share"));
  for (const char* name : {"absolute", "relative", "sub/up"}) {
    const Link l = Resolve(tmp.file(name));
    EXPECT_TRUE(l.ok) << name;
    EXPECT_EQ(l.target, U16(tmp.file("data/texts"))) << name;
    EXPECT_EQ(l.arguments, u"");
    EXPECT_EQ(l.workDir, u"");
    EXPECT_EQ(l.description, u"");
  }
  // A dangling link still has a target: the network share it names.
  const Link share = Resolve(tmp.file("share"));
  EXPECT_TRUE(share.ok);
  EXPECT_EQ(share.target, u"//server/share");
}

// The three files cover a percent-encoded file URL with a \s escape in Comment, CRLF line ends
// with an smb URL, and a comment line and blanks around '=' with a web URL kept as written.
TEST(ResolveShellLink, DesktopLinksGiveTheirUrl) {
  testsupport::TempDir tmp;
  tmp.write("docs.desktop",
            "[Desktop Entry]\nType=Link\nName=Docs\nComment=My texts\\sand more\n"
            "URL=file:///home/user/My%20Texts\n");
  tmp.write("share.desktop", "[Desktop Entry]\r\nType=Link\r\nURL=smb://server/share\r\n");
  tmp.write("web.desktop", "# comment\n[Desktop Entry]\nType = Link\nURL = https://example.org/\n");
  const Link docs = Resolve(tmp.file("docs.desktop"));
  EXPECT_TRUE(docs.ok);
  EXPECT_EQ(docs.target, u"/home/user/My Texts");
  EXPECT_EQ(docs.description, u"My texts and more");
  const Link share = Resolve(tmp.file("share.desktop"));
  EXPECT_TRUE(share.ok);
  EXPECT_EQ(share.target, u"//server/share");
  EXPECT_EQ(Resolve(tmp.file("web.desktop")).target, u"https://example.org/");
}

// Each file breaks one rule: a wrong Type, no URL, keys outside [Desktop Entry], and a name not
// ending in .desktop; a missing path and an empty one fail as well.
TEST(ResolveShellLink, WhatIsNoLinkGivesFalseAndEmptyOutputs) {
  testsupport::TempDir tmp;
  tmp.write("app.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\nURL=x\n");
  tmp.write("nourl.desktop", "[Desktop Entry]\nType=Link\n");
  tmp.write("other.desktop", "[Other]\nType=Link\nURL=file:///tmp\n");
  tmp.write("plain.txt", "URL=file:///tmp\n");
  for (const char* name : {"missing", "app.desktop", "nourl.desktop", "other.desktop", "plain.txt", ""}) {
    // The empty name is passed as empty text rather than joined to the temporary folder.
    const Link l = Resolve(name[0] ? tmp.file(name) : std::string());
    EXPECT_FALSE(l.ok) << name;
    EXPECT_EQ(l.target, u"") << name;
    EXPECT_EQ(l.description, u"") << name;
    EXPECT_EQ(l.arguments, u"") << name;
  }
}

struct ScopedRuntimeDir : testsupport::ScopedEnv {
  explicit ScopedRuntimeDir(const char* value) : ScopedEnv("XDG_RUNTIME_DIR", value) {}
};

// The feature counts as enabled only while a gvfs folder exists under XDG_RUNTIME_DIR, and
// NetworkMountFolder names that folder. Other feature names give false, and so does an unset
// variable, which also gives empty text.
TEST(OptionalFeatureEnabled, NetworkClientFollowsTheNetworkMountFolder) {
  testsupport::TempDir tmp;
  {
    ScopedRuntimeDir runtime(tmp.path().c_str());
    EXPECT_FALSE(util::OptionalFeatureEnabled(u"SMB1Protocol-Client"));
    stdfs::create_directory(tmp.file("gvfs"));
    EXPECT_TRUE(util::OptionalFeatureEnabled(u"SMB1Protocol-Client"));
    EXPECT_EQ(util::NetworkMountFolder(), U16(tmp.file("gvfs")));
    EXPECT_FALSE(util::OptionalFeatureEnabled(u"TelnetClient"));
    EXPECT_FALSE(util::OptionalFeatureEnabled(u""));
  }
  ScopedRuntimeDir none(nullptr);
  EXPECT_FALSE(util::OptionalFeatureEnabled(u"SMB1Protocol-Client"));
  EXPECT_EQ(util::NetworkMountFolder(), u"");
}

}  // namespace
