// Whole runs over trees whose names are not plain: folders whose names are not UTF-8 or are
// hidden, and a destination folder that cannot be made for one file.
#include "codeshift/engine/ConversionRun.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"
#include "util/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace {

// U turns a native byte path into the UTF-16 form that settings and errors carry, and N turns it
// back. The tests compare N of a path with native bytes, so a name with stray bytes passes only if
// this round trip gives back the same bytes.
std::u16string U(const std::string& s) { return fs::FromNativePath(s); }
std::string N(const std::u16string& s) { return fs::ToNativePath(s); }

// Records log lines and shown errors as native strings, in the order they arrive. AskYesNo always
// answers yes, so a question from the run never halts it. Status and event calls are dropped.
class LogSink : public codeshift::RunSink {
 public:
  std::vector<std::string> log;
  void ClearLog() override {}
  void AddLogLine(const std::u16string& line) override { log.push_back(N(line)); }
  void SetStatus(const std::u16string&) override {}
  bool AskYesNo(const std::u16string&) override { return true; }
  // Errors share the log with an "error " prefix, so a test can see where an error falls among the
  // log lines.
  void ShowError(const std::u16string& message) override { log.push_back("error " + N(message)); }
  void ProcessEvents() override {}
};

class RunTreeNamesTest : public ::testing::Test {
 protected:
  // Each test converts *.txt under src into the same relative path under out, subfolders included,
  // reading code page 1252 with no BOM written. For example, the source bytes "caf\xE9\n" come out
  // as "caf\xC3\xA9\r\n".
  RunTreeNamesTest() {
    settings.Patterns = u"*.txt";
    settings.SourceRoot = U(tmp.file("src"));
    settings.DestRoot = U(tmp.file("out"));
    settings.Subdirectories = true;
    settings.CodePage = codeshift::CodePageChoice{1252, u"ANSI - Latin I - (1252)"};
    settings.WriteBom = false;
  }
  testsupport::TempDir tmp;
  codeshift::RunSettings settings;
};

TEST_F(RunTreeNamesTest, NamesThatAreNotUtf8OrHiddenKeepTheirBytes) {
  // Latin-1 and stray bytes, a hidden folder, a hidden file, and UTF-8 that is valid.
  const std::vector<std::string> files = {
      "caf\xE9/a.txt", "x\xFF\x80y/deeper/b.txt",     ".hidden/c.txt", ".hidden/caf\xE9.d/d.txt",
      "ok/.e.txt",     "\xC3\xA9t\xC3\xA9/f\xE9.txt",
  };
  for (const std::string& f : files) tmp.write("src/" + f, "caf\xE9\n");
  LogSink sink;
  const codeshift::RunResult result = codeshift::RunConversion(settings, sink);
  EXPECT_EQ(result.Outcome, codeshift::RunOutcome::Completed);
  // All six must count, hidden folders and files included; a skipped dot-name would lower the
  // count.
  EXPECT_EQ(result.Converted, files.size());
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(tmp.exists("out/" + f));
    EXPECT_EQ(tmp.read("out/" + f), "caf\xC3\xA9\r\n");
    // The log must hold "=> File: " plus the source path in its exact native bytes, so the logged
    // name cannot have been re-encoded.
    EXPECT_NE(std::find(sink.log.begin(), sink.log.end(), "=> File: " + tmp.file("src/" + f)), sink.log.end());
  }
}

// A regular file sits at out/sub, so no folder can be made there for sub/b.txt and the call fails
// with ENOTDIR. The top-level a.txt has already been written by then.
TEST_F(RunTreeNamesTest, DestinationFolderThatCannotBeMadeEndsTheRunNamingTheFile) {
  tmp.write("src/a.txt", "a\n");
  tmp.write("src/sub/b.txt", "b\n");
  tmp.write("src/sub/c.txt", "c\n");
  tmp.write("out/sub", "a file where the folder belongs");
  LogSink sink;
  try {
    codeshift::RunConversion(settings, sink);
    // Reached only if RunConversion returns normally instead of throwing RunFileError.
    FAIL() << "the run went on";
  } catch (const codeshift::RunFileError& e) {
    EXPECT_EQ(e.FileName(), U(tmp.file("src/sub/b.txt")));
    EXPECT_EQ(e.Operation(), util::msg::kCannotCreateFile);
    EXPECT_EQ(N(e.Path()), tmp.file("out/sub/b.txt"));
    EXPECT_EQ(e.code(), std::errc::not_a_directory);
  }
  EXPECT_EQ(tmp.read("out/a.txt"), "a\r\n");  // written before: stays
  // The file that blocked the folder is left exactly as it was.
  EXPECT_EQ(tmp.read("out/sub"), "a file where the folder belongs");
  ASSERT_GE(sink.log.size(), 3u);
  // The last three log lines are b.txt's "=> File:", a line for its destination, and the failure
  // line. c.txt is never tried.
  EXPECT_EQ(sink.log[sink.log.size() - 3], "=> File: " + tmp.file("src/sub/b.txt"));  // the last file tried
  EXPECT_EQ(sink.log.back(), "      Failed - nothing written.");                      // after what it was to become
}

}  // namespace
