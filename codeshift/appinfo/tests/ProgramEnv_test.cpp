// Program environment: names from the executable, the settings folder and its fallbacks,
// the version texts and build date.
#include "codeshift/appinfo/ProgramEnv.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"
#include "util/Utf.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace codeshift;

namespace {

// Turns the UTF-8 paths of the temporary folder into the UTF-16 form the functions return.
std::u16string U16(const std::string& s) { return util::FromUtf8(s); }

using testsupport::ScopedEnv;

// Tests that pretend to be another executable put the real environment back afterwards.
class ProgramEnv : public ::testing::Test {
 protected:
  // Each test may pose as another executable, so the destructor re-derives the environment from
  // the running program for the tests that follow.
  ~ProgramEnv() override { InitProgramEnvironment(); }
};

}  // namespace

TEST_F(ProgramEnv, NamesComeFromTheExecutable) {
  struct Case {
    const char16_t* exe;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* ini;
  };
  const Case cases[] = {
      {u"/usr/bin/codeshift", u"/usr/bin/", u"codeshift", u"/cfg/codeshift.ini"},
      {u"/opt/tools/Codeshift.exe", u"/opt/tools/", u"Codeshift", u"/cfg/Codeshift.ini"},
      // The name less its extension still holds a dot: no ".ini" is added.
      {u"/opt/tools/a.b.exe", u"/opt/tools/", u"a.b", u"/cfg/a.b"},
      {u"/opt/v1.2/tool", u"/opt/v1.2/", u"tool", u"/cfg/tool.ini"},
  };
  // Each case re-initialises, overwriting every value of the case before it.
  for (const Case& c : cases) {
    InitProgramEnvironment(c.exe);
    EXPECT_EQ(ProgramDirectory(), c.dir) << util::ToUtf8(c.exe);
    EXPECT_EQ(ProgramName(), c.name) << util::ToUtf8(c.exe);
    EXPECT_EQ(SettingsSubfolder(), u"");
    // The composed name follows the derived ProgramName. For example, "a.b" already holds a dot
    // and so gets no ".ini".
    EXPECT_EQ(SettingsFileName(u"/cfg/"), c.ini) << util::ToUtf8(c.exe);
  }
}

TEST_F(ProgramEnv, RunningProgramByDefault) {
  InitProgramEnvironment();
  EXPECT_EQ(ProgramName(), u"codeshift_appinfo_tests");
  // The folder plus the name rebuilds the full path, which shows that the test executable has no
  // extension to strip.
  EXPECT_EQ(ProgramDirectory() + ProgramName(), RunningExecutable());
}

TEST_F(ProgramEnv, SettingsFolderAndItsFallbacks) {
  testsupport::TempDir dir;
  InitProgramEnvironment(u"/opt/tools/codeshift");
  {
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("cfg").c_str());
    EXPECT_EQ(SettingsFolder(u"", false), U16(dir.file("cfg/")));
    // Without `create`, the path is only composed; the folder does not come into being.
    EXPECT_FALSE(dir.exists("cfg"));
    EXPECT_EQ(SettingsFolder(u"", true), U16(dir.file("cfg/")));
    // Missing parents are created along with the folder itself.
    EXPECT_EQ(SettingsFolder(u"sub/deeper", true), U16(dir.file("cfg/sub/deeper")));
    EXPECT_TRUE(dir.exists("cfg/sub/deeper"));
    // The subfolder is empty, so the application path is the configuration folder itself.
    EXPECT_EQ(InitProgramPaths(true).AppPath, U16(dir.file("cfg/")));
  }
  {
    // A regular file is placed where a parent folder would have to be.
    dir.write("afile", "x");  // the configuration folder cannot be created
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("afile/cfg").c_str());
    EXPECT_EQ(SettingsFolder(u"", true), u"/opt/tools/");
    // Without `create`, the same unusable path is returned unchecked.
    EXPECT_EQ(SettingsFolder(u"", false), U16(dir.file("afile/cfg/")));
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);  // no folder can be named
    // With both variables unset, no application-data folder can be named, so the program folder is
    // used.
    EXPECT_EQ(SettingsFolder(u"", true), u"/opt/tools/");
  }
}

TEST_F(ProgramEnv, ProgramPathsEndInADelimiter) {
  testsupport::TempDir dir;
  {
    ScopedEnv home("HOME", dir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const TProgramPaths paths = InitProgramPaths(false);
    // With XDG_CONFIG_HOME unset, the application-data folder is ".config" below HOME.
    EXPECT_EQ(paths.AppPath, U16(dir.file(".config/")));
    EXPECT_EQ(paths.UserPath, U16(dir.path() + "/"));
    // In this environment the program-files folder resolves to the executable's own folder.
    EXPECT_EQ(paths.ProgPath, ProgramDirectory());
  }
  // Without a home folder the documents folder cannot be named: a lone delimiter.
  ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(InitProgramPaths(false).UserPath, u"/");
}

TEST(VersionText, KeepsTheFirstComponents) {
  struct Case {
    const char16_t* version;
    int components;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"1.1.0.0", 4, u"Version 1.1.0.0"},
      {u"1.1.0.0", 3, u"Version 1.1.0"},
      {u"1.1.0.0", 2, u"Version 1.1"},
      {u"1.1.0.0", 1, u"Version 1"},
      {u"1.1.0.0", 9, u"Version 1.1.0.0"},
      {u"7", 2, u"Version 7"},
      // Cuts count from four components, whatever the string holds.
      {u"2.5", 3, u"Version 2"},
      {u" - Vers. 1.0", 3, u"Version  - Vers. 1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VersionText(c.version, c.components), c.text) << util::ToUtf8(c.version) << " " << c.components;
}

TEST_F(ProgramEnv, VersionOfTheRunningProgramIsCompiledIn) {
  TFileVersionInfo info;
  ASSERT_TRUE(ReadFileVersionInfo(RunningExecutable(), info));
  EXPECT_EQ(info.Version, u"1.1.0.0");
  EXPECT_EQ(info.InternalName, u"Codeshift");
  EXPECT_FALSE(info.Company.empty());
  EXPECT_EQ(info.Copyright, ProgramCopyright());

  const TProgramVersion v = ProgramVersion(u"Title", u" - Vers. 1.0", u"(c) nobody", 3);
  EXPECT_EQ(v.Name, u"Codeshift (Version 1.1.0)");
  EXPECT_EQ(VersionInfo().Comments, u"Version 1.1.0");
  EXPECT_EQ(VersionText(2), u"Version 1.1");
  EXPECT_EQ(VersionText(4), u"Version 1.1.0.0");
  EXPECT_FALSE(v.BuildDate.empty());
}

TEST_F(ProgramEnv, FileWithoutVersionUsesTheDefaultsAndItsOwnDate) {
  testsupport::TempDir dir;
  dir.write("other", "not the running program");
  // Noon UTC keeps the date the same in every time zone.
  const QDateTime when(QDate(2001, 2, 3), QTime(12, 0), QTimeZone::utc());
  struct utimbuf times {};
  times.actime = times.modtime = static_cast<time_t>(when.toSecsSinceEpoch());
  ASSERT_EQ(::utime(dir.file("other").c_str(), &times), 0);

  // A file without version strings leaves no field of an earlier reading behind.
  TFileVersionInfo info{u"company", u"description", u"9.9", u"name", u"(c)", u"comment"};
  // The file is not the running program, so every field of the filled record must come back empty.
  EXPECT_FALSE(ReadFileVersionInfo(U16(dir.file("other")), info));
  EXPECT_EQ(info.Company, u"");
  EXPECT_EQ(info.Description, u"");
  EXPECT_EQ(info.Version, u"");
  EXPECT_EQ(info.InternalName, u"");
  EXPECT_EQ(info.Copyright, u"");
  EXPECT_EQ(info.Comments, u"");

  // First the shared record is filled with the real company and description, so the next call
  // shows that a foreign file leaves them empty.
  ProgramVersion(u"Title", u" - Vers. 1.0", u"(c) nobody", 3);  // the running program first
  const TProgramVersion v = ProgramVersion(U16(dir.file("other")), u"Title", u"2.0.1.7", u"(c) nobody", 3);
  EXPECT_EQ(v.Name, u"Title (Version 2.0.1)");
  EXPECT_EQ(VersionInfo().Copyright, u"(c) nobody");
  EXPECT_EQ(VersionInfo().Company, u"");
  EXPECT_EQ(VersionInfo().Description, u"");
  // The expected date is formatted with the same system-locale short format that FileDate uses.
  EXPECT_EQ(v.BuildDate, QLocale::system().toString(QDate(2001, 2, 3), QLocale::ShortFormat).toStdU16String());
}
