// Replaced files into the Trash, and existing destinations left alone, through a whole run.
#include "codeshift/engine/ConversionRun.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Keeps every log line but only the latest status text, so a test sees the run's final summary.
// Questions are always answered yes.
class LogSink : public codeshift::RunSink {
 public:
  std::vector<std::string> log;
  std::string status;
  void ClearLog() override {}
  void AddLogLine(const std::u16string& line) override { log.push_back(fs::ToNativePath(line)); }
  void SetStatus(const std::u16string& text) override { status = fs::ToNativePath(text); }
  bool AskYesNo(const std::u16string&) override { return true; }
  void ShowError(const std::u16string&) override {}
  void ProcessEvents() override {}
};

class TrashAndSkipTest : public ::testing::Test {
 protected:
  // XDG_DATA_HOME points at tmp/data, so the trash goes to data/Trash inside the temporary folder.
  // out/a.txt exists before the run and out/b.txt does not, so only a.txt has something to
  // replace.
  void SetUp() override {
    // The value is copied, because a later setenv may invalidate the pointer getenv returned.
    if (const char* saved = std::getenv("XDG_DATA_HOME")) saved_ = saved;
    setenv("XDG_DATA_HOME", tmp.file("data").c_str(), 1);
    tmp.write("src/a.txt", "caf\xE9\n");
    tmp.write("src/b.txt", "na\xEFve\n");
    tmp.write("out/a.txt", "old a");
    settings.Patterns = u"*.txt";
    settings.SourceRoot = fs::FromNativePath(tmp.file("src"));
    settings.DestRoot = fs::FromNativePath(tmp.file("out"));
    settings.CodePage = codeshift::CodePageChoice{1252, u"1252"};
    settings.WriteBom = false;
  }
  // Puts back the saved value, or unsets the variable if it was unset before, so later tests see
  // the original environment.
  void TearDown() override {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  testsupport::TempDir tmp;
  std::optional<std::string> saved_;
  codeshift::RunSettings settings;
  LogSink sink;
};

TEST_F(TrashAndSkipTest, ReplacedFilesCanBeRestoredFromTheTrash) {
  settings.TrashReplaced = true;
  const codeshift::RunResult result = codeshift::RunConversion(settings, sink);
  EXPECT_EQ(result.Converted, 2u);
  EXPECT_EQ(tmp.read("out/a.txt"), "caf\xC3\xA9\r\n");
  // The old content moves to Trash/files, and a .trashinfo file in Trash/info holds a Path= line
  // with the original location, as the freedesktop trash layout uses.
  EXPECT_EQ(tmp.read("data/Trash/files/a.txt"), "old a");
  EXPECT_NE(tmp.read("data/Trash/info/a.txt.trashinfo").find("\nPath=" + tmp.file("out/a.txt") + "\n"),
            std::string::npos);
  EXPECT_FALSE(tmp.exists("data/Trash/files/b.txt")) << "a new file replaces nothing";
}

TEST_F(TrashAndSkipTest, AFileThatCannotGoToTheTrashIsNotReplaced) {
  settings.TrashReplaced = true;
  fs::FileSystemCallsGuard guard;
  // Only links whose target lies under /Trash/files/ fail, with EXDEV. Every other link goes to
  // the real call, so the conversion's own file operations still work.
  fs::FileSystem().linkat = [](int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (std::string_view(to).find("/Trash/files/") == std::string_view::npos)
      return fs::RealFileSystemCalls().linkat(fromDir, from, toDir, to, flags);
    errno = EXDEV;
    return -1;
  };
  // A replaced file takes its name with its batch: its failure ends the run, naming it.
  EXPECT_EQ(
      testsupport::ErrorOf([&] { codeshift::RunConversion(settings, sink); }),
      "Cannot move \"" + tmp.file("out/a.txt") + "\" to the Trash, so it was not replaced. Invalid cross-device link");
  EXPECT_EQ(tmp.read("out/a.txt"), "old a");
  EXPECT_EQ(tmp.read("out/b.txt"), "na\xC3\xAFve\r\n");
  EXPECT_FALSE(tmp.exists("data/Trash/info/a.txt.trashinfo"));
}

// With SkipExisting, a.txt counts as both Skipped and Existing and keeps "old a"; only b.txt is
// converted. The status line reports the totals, with 0 failed.
TEST_F(TrashAndSkipTest, ExistingDestinationsAreLeftAloneAndLogged) {
  settings.SkipExisting = true;
  codeshift::RunResult result = codeshift::RunConversion(settings, sink);
  EXPECT_EQ(result.Converted, 1u);
  EXPECT_EQ(result.Skipped, 1u);
  EXPECT_EQ(result.Existing, 1u);
  EXPECT_EQ(tmp.read("out/a.txt"), "old a");
  EXPECT_EQ(tmp.read("out/b.txt"), "na\xC3\xAFve\r\n");
  EXPECT_NE(std::find(sink.log.begin(), sink.log.end(), "      The destination exists - skipped!"), sink.log.end());
  EXPECT_EQ(sink.status, "1 files converted (0 with replaced characters), 1 skipped, 0 failed.");

  // In place every destination is its own source: nothing is touched.
  settings.DestRoot = settings.SourceRoot;
  // Both sources now serve as their own destinations, so both count as Existing and none is
  // converted. The sink's log keeps growing from the first run, and its status is overwritten.
  result = codeshift::RunConversion(settings, sink);
  EXPECT_EQ(result.Converted, 0u);
  EXPECT_EQ(result.Existing, 2u);
  EXPECT_EQ(tmp.read("src/a.txt"), "caf\xE9\n");
}

}  // namespace
