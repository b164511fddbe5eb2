// The conversion run end to end on small temporary trees: collection order, destination
// layout, the log and status texts, questions, vanished files and errors that end the run.
#include "codeshift/engine/ConversionRun.h"

#include "codeshift/engine/Recoder.h"
#include "codeshift/engine/TextEncoding.h"
#include "fs/DirListing.h"
#include "fs/Directories.h"
#include "fs/DirectoryLock.h"
#include "fs/FileIO.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "fs/PathAt.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUtils.h"
#include "util/Errors.h"
#include "util/FileUtils.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

using codeshift::RunConversion;
using codeshift::RunOutcome;
using codeshift::RunSettings;

namespace {

// Converts a narrow native path to the UTF-16 form the run takes; N below goes back, so every text
// the sink receives can be stored and compared as a std::string.
std::u16string U(const std::string& s) { return fs::FromNativePath(s); }
std::string N(const std::u16string& s) { return fs::ToNativePath(s); }

// Records everything the run reports, in order, one text per event.
class RecordingSink : public codeshift::RunSink {
 public:
  // One entry per sink call, in call order, each led by a fixed word ("clear", "log ", "status ",
  // "ask ", "error ", "events"), so a test can compare the whole sequence of a run with one
  // vector.
  std::vector<std::string> events;
  // Returned by every AskYesNo; it starts true, so a missing destination is created unless a test
  // sets it false.
  bool answer = true;
  // Run from inside ProcessEvents; tests use it to change the source tree while the run is under
  // way, after collection has ended.
  std::function<void()> onEvents;

  void ClearLog() override { events.push_back("clear"); }
  void AddLogLine(const std::u16string& line) override { events.push_back("log " + N(line)); }
  void SetStatus(const std::u16string& text) override { events.push_back("status " + N(text)); }
  // Records the question text itself, so tests can check its exact wording, including the line
  // breaks around the path.
  bool AskYesNo(const std::u16string& message) override {
    events.push_back("ask " + N(message));
    return answer;
  }
  void ShowError(const std::u16string& message) override { events.push_back("error " + N(message)); }
  // In a run the "events" entry of each file falls between its "status File:" and its "log =>
  // File:" entries, so onEvents runs after the file is announced and before it is converted.
  void ProcessEvents() override {
    events.push_back("events");
    if (onEvents) onEvents();
  }
  // Asked before each file: cancels once `cancelBefore` files have been asked about.
  int cancelBefore = -1;
  int asked = 0;
  // While cancelBefore is negative the test short-circuits and asked never grows. With
  // cancelBefore 2 the calls see asked as 0, 1, 2: the first two return false, the third true, and
  // asked grows on each call after that too.
  bool CancelRequested() override { return cancelBefore >= 0 && asked++ >= cancelBefore; }
  // Every progress report in order; tests read the first for totals and the last for how far the
  // run got.
  std::vector<codeshift::RunProgress> progress;
  void Progress(const codeshift::RunProgress& p) override { progress.push_back(p); }
  // Walks back from the newest event to the last "status " entry and drops its seven-character
  // prefix; returns an empty string when the run set no status.
  std::string lastStatus() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->rfind("status ", 0) == 0) return it->substr(7);
    return {};
  }
  // Keeps the "log " entries in order with their four-character prefix removed.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    for (const std::string& e : events)
      if (e.rfind("log ", 0) == 0) lines.push_back(e.substr(4));
    return lines;
  }
};

// Both strings end in CR LF, so a converted copy of Cp1252 must equal Utf8 byte for byte, line end
// included.
const std::string Cp1252 = "caf\xE9\r\n";    // "café" in code page 1252
const std::string Utf8 = "caf\xC3\xA9\r\n";  // the same text in UTF-8

// Builds the expected "Converted to" text from the same TextEncoding name the run shows for code
// page 65001.
std::string Utf8Name() { return N(codeshift::TextEncoding::Make(65001).DisplayName()); }

class ConversionRunTest : public ::testing::Test {
 protected:
  // b.txt is written before a.txt, so the a-then-b order the tests expect cannot come from
  // creation order. Four of the files match "*.txt" over three folder levels; d.csv matches none
  // of the default patterns.
  void SetUp() override {
    tmp.write("src/b.txt", Cp1252);
    tmp.write("src/a.txt", Cp1252);
    tmp.write("src/d.csv", Cp1252);
    tmp.write("src/sub/c.txt", Cp1252);
    tmp.write("src/sub/deeper/e.txt", Cp1252);
    settings.Patterns = u"*.txt";
    settings.SourceRoot = U(tmp.file("src"));
    settings.DestRoot = U(tmp.file("out"));
    settings.Subdirectories = true;
    // DirectionIndex 0 reads the code page and writes Unicode; FormatIndex 0 picks UTF-8, as
    // HeaderAndTargetFollowDirectionAndFormat shows.
    settings.DirectionIndex = 0;
    settings.FormatIndex = 0;
    settings.CodePage = codeshift::CodePageChoice{1252, u"ANSI - Latin I - (1252)"};
    settings.WriteBom = false;
    // The destination exists before each run, so no creation question is asked and a run's first
    // event is "clear".
    ASSERT_EQ(mkdir(tmp.file("out").c_str(), 0777), 0);
  }

  // The files the run names in its "=> File: " lines, relative to the temporary folder.
  std::vector<std::string> ConvertedNames(const RecordingSink& sink) const {
    std::vector<std::string> names;
    // Only names under the temporary folder match the prefix; what follows it is the path relative
    // to that folder, e.g. "src/sub/c.txt".
    const std::string prefix = "=> File: " + tmp.path() + "/";
    for (const std::string& line : sink.logLines())
      if (line.rfind(prefix, 0) == 0) names.push_back(line.substr(prefix.size()));
    return names;
  }

  testsupport::TempDir tmp;
  RunSettings settings;
};

TEST_F(ConversionRunTest, LogLayoutStatusesAndDestinationTree) {
  RecordingSink sink;
  const auto result = RunConversion(settings, sink);
  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_EQ(result.Converted, 4u);

  const std::string src = tmp.path() + "/src/";
  const std::string converted = "log       Converted to " + Utf8Name() + "!";
  std::vector<std::string> expected = {
      "clear",
      "log Convert from: ANSI - Latin I - (1252) to: Unicode - UTF-8 (Linux)",
      "status Converting files to UTF-8 (Linux)",
  };
  // Files of a folder come before those of its subfolders, and each folder's own files in name
  // order: a.txt, b.txt, then sub/c.txt, then sub/deeper/e.txt. Each file gives four events: the
  // status with its name elided to 50, "events", the full path in the log and the "Converted to"
  // line.
  for (const std::string rel : {"a.txt", "b.txt", "sub/c.txt", "sub/deeper/e.txt"}) {
    expected.push_back("status File: " + N(util::ElidePath(U(src + rel), 50)));
    expected.push_back("events");
    expected.push_back("log => File: " + src + rel);
    expected.push_back(converted);
  }
  expected.push_back("status 4 files converted!");
  EXPECT_EQ(sink.events, expected);

  // The destination mirrors the source layout; folders such as out/sub/deeper are created by the
  // run.
  for (const std::string rel : {"a.txt", "b.txt", "sub/c.txt", "sub/deeper/e.txt"})
    EXPECT_EQ(tmp.read("out/" + rel), Utf8) << rel;
  EXPECT_FALSE(tmp.exists("out/d.csv"));
}

TEST_F(ConversionRunTest, PatternListsAndSubdirectories) {
  tmp.write("src/A.TXT.csv", Cp1252);
  tmp.write("src/.hidden.txt", Cp1252);
  // A folder link to sub; no case lists a file under src/linked, so the link is never walked.
  ASSERT_EQ(symlink(tmp.file("src/sub").c_str(), tmp.file("src/linked").c_str()), 0);
  struct Case {
    std::u16string patterns;
    bool subdirs;
    std::vector<std::string> files;
  };
  // Each pattern's files are collected completely before the next pattern's, in pattern order;
  // matching ignores case ("A.*" takes a.txt, "?.TXT" takes a.txt and b.txt); empty items between
  // semicolons are dropped; a name met by two patterns is listed and converted twice; a leading
  // blank stays part of the mask, so " *.txt" matches nothing. Dot files match like any other.
  const Case cases[] = {
      {u"*.txt;", false, {"src/.hidden.txt", "src/a.txt", "src/b.txt"}},
      {u"*.txt;*.csv", false, {"src/.hidden.txt", "src/a.txt", "src/b.txt", "src/A.TXT.csv", "src/d.csv"}},
      {u"*.csv;*.txt",
       true,  // every walk complete before the next pattern's
       {"src/A.TXT.csv", "src/d.csv", "src/.hidden.txt", "src/a.txt", "src/b.txt", "src/sub/c.txt",
        "src/sub/deeper/e.txt"}},
      {u"A.*", true, {"src/a.txt", "src/A.TXT.csv"}},
      {u"?.TXT;b.txt", false, {"src/a.txt", "src/b.txt", "src/b.txt"}},  // listed twice
      {u";;", true, {}},
      {u" *.txt", true, {}},  // items are not trimmed
  };
  for (const Case& c : cases) {
    settings.Patterns = c.patterns;
    settings.Subdirectories = c.subdirs;
    // Each case writes to its own folder, out/0, out/1 and so on, named by the case's index; it
    // does not exist yet and the sink's default Yes lets the run create it.
    settings.DestRoot = U(tmp.file("out/" + std::to_string(&c - cases)));
    RecordingSink sink;
    const auto result = RunConversion(settings, sink);
    const std::string label = N(c.patterns) + (c.subdirs ? " with subdirectories" : "");
    EXPECT_EQ(ConvertedNames(sink), c.files) << label;
    // Converted counts collected entries, so the duplicated b.txt counts twice.
    EXPECT_EQ(result.Converted, c.files.size()) << label;
  }
}

TEST_F(ConversionRunTest, FinalStatusTexts) {
  struct Case {
    std::u16string patterns;
    std::string status;
  };
  // One converted file gives its name elided to 40 characters instead of a count; "*.txt;a.txt"
  // gives 5 because a.txt is collected and converted twice.
  const Case cases[] = {
      {u"*.doc", "No matching files found!"},
      {u";;", "No matching files found!"},
      {u"d.csv", N(util::ElidePath(U(tmp.file("src/d.csv")), 40)) + " converted!"},
      {u"*.txt;a.txt", "5 files converted!"},
  };
  for (const Case& c : cases) {
    settings.Patterns = c.patterns;
    RecordingSink sink;
    RunConversion(settings, sink);
    EXPECT_EQ(sink.lastStatus(), c.status) << N(c.patterns);
  }
}

TEST_F(ConversionRunTest, StatusNamesAreElidedTo50And40) {
  // The name is long enough that elision to 50 and to 40 give different texts, so each limit is
  // checked on its own: 50 in the status while the file is converted, 40 in the final status.
  const std::string rel = "src/sub/deeper/a-file-name-long-enough-for-both-limits.csv";
  tmp.write(rel, Cp1252);
  const std::u16string name = U(tmp.file(rel));
  settings.Patterns = u"a-file-*.csv";
  RecordingSink sink;
  RunConversion(settings, sink);
  const std::string at50 = N(util::ElidePath(name, 50)), at40 = N(util::ElidePath(name, 40));
  ASSERT_NE(at50, at40);
  ASSERT_LE(at50.size(), 51u);
  EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), "status File: " + at50), sink.events.end());
  EXPECT_EQ(sink.lastStatus(), at40 + " converted!");
  // The log line keeps its own limit of 100.
  EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), "log => File: " + N(util::ElidePath(name, 100))),
            sink.events.end());
}

// A trailing delimiter on the source root changes neither the events, whose paths contain the
// root, nor where the files land.
TEST_F(ConversionRunTest, SourceRootWithAndWithoutTrailingDelimiter) {
  RecordingSink plain, slashed;
  RunConversion(settings, plain);
  const std::string firstOutput = tmp.read("out/sub/deeper/e.txt");
  settings.SourceRoot += u"/";
  RunConversion(settings, slashed);
  EXPECT_EQ(plain.events, slashed.events);
  EXPECT_EQ(tmp.read("out/sub/deeper/e.txt"), firstOutput);
}

TEST_F(ConversionRunTest, EmptySourceRootSearchesTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // With an empty source root the log names files relative to the current directory, with no root
  // or "./" in front.
  ASSERT_EQ(chdir(tmp.file("src").c_str()), 0);
  settings.SourceRoot.clear();
  RecordingSink sink;
  codeshift::RunResult result;
  EXPECT_NO_THROW(result = RunConversion(settings, sink));
  // The old directory is restored right after the run, so the checks and later tests resolve
  // relative paths as before.
  ASSERT_EQ(chdir(old), 0);

  EXPECT_EQ(result.Converted, 4u);
  std::vector<std::string> named;
  for (const std::string& line : sink.logLines())
    if (line.rfind("=> File: ", 0) == 0) named.push_back(line.substr(9));
  EXPECT_EQ(named, (std::vector<std::string>{"a.txt", "b.txt", "sub/c.txt", "sub/deeper/e.txt"}));
  EXPECT_EQ(tmp.read("out/a.txt"), Utf8);  // files of the current directory go to the root
  EXPECT_EQ(tmp.read("out/sub/deeper/e.txt"), Utf8);
}

TEST_F(ConversionRunTest, DestinationInsideTheSourceIsNotFedBack) {
  tmp.write("src/conv/old.txt", Cp1252);
  settings.DestRoot = U(tmp.file("src/conv"));
  RecordingSink sink;
  const auto result = RunConversion(settings, sink);
  // Files already in the destination are converted like any other; what this run writes
  // is not collected, because collection ended before the first write.
  EXPECT_EQ(ConvertedNames(sink), (std::vector<std::string>{"src/a.txt", "src/b.txt", "src/conv/old.txt",
                                                            "src/sub/c.txt", "src/sub/deeper/e.txt"}));
  EXPECT_EQ(result.Converted, 5u);
  // old.txt keeps its path relative to the source root, conv/old.txt, below the destination, hence
  // conv/conv.
  EXPECT_EQ(tmp.read("src/conv/a.txt"), Utf8);
  EXPECT_EQ(tmp.read("src/conv/conv/old.txt"), Utf8);
  EXPECT_FALSE(tmp.exists("src/conv/conv/a.txt"));
}

TEST_F(ConversionRunTest, LinkedDirectoriesAreNotWalked) {
  // This folder link points back to src, a cycle; only the file link below appears, in name order
  // between c.txt and the deeper folder.
  ASSERT_EQ(symlink(tmp.file("src").c_str(), tmp.file("src/sub/loop").c_str()), 0);
  ASSERT_EQ(symlink(tmp.file("src/b.txt").c_str(), tmp.file("src/sub/linked.txt").c_str()), 0);
  RecordingSink sink;
  RunConversion(settings, sink);
  EXPECT_EQ(ConvertedNames(sink), (std::vector<std::string>{"src/a.txt", "src/b.txt", "src/sub/c.txt",
                                                            "src/sub/linked.txt", "src/sub/deeper/e.txt"}));
  EXPECT_EQ(tmp.read("out/sub/linked.txt"), Utf8);  // a link to a file is read through
}

TEST_F(ConversionRunTest, FileVanishingBeforeItsTurnIsReportedAndSkipped) {
  // Without subfolders only a.txt and b.txt are collected, a.txt first.
  settings.Subdirectories = false;
  RecordingSink sink;
  int calls = 0;
  // ProcessEvents is first called during a.txt's turn, after collection; deleting b.txt there
  // makes it vanish between collection and its own turn.
  sink.onEvents = [&] {
    if (++calls == 1) {
      ASSERT_EQ(unlink(tmp.file("src/b.txt").c_str()), 0);
    }
  };
  const auto result = RunConversion(settings, sink);
  EXPECT_EQ(result.Converted, 1u);
  // The vanished file counts as failed, not converted, and the run goes on to the end rather than
  // stopping.
  EXPECT_EQ(result.Failed, 1u);
  const std::string b = tmp.file("src/b.txt");
  // The last five events: b.txt's status, "events" and log line, the error dialog whose lines are
  // joined by CR LF and end in the system's error text, and the final status, which names a.txt
  // alone as the one converted file.
  const std::vector<std::string> tail(sink.events.end() - 5, sink.events.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"status File: " + N(util::ElidePath(U(b), 50)), "events",
                                      "log => File: " + b,  // its first line only
                                      "error Error converting:\r\n" + b + "\r\nNo such file or directory",
                                      "status " + N(util::ElidePath(U(tmp.file("src/a.txt")), 40)) + " converted!"}));
  EXPECT_FALSE(tmp.exists("out/b.txt"));

  // Every file gone: nothing counted.
  sink.onEvents = [&] { unlink(tmp.file("src/a.txt").c_str()); };
  // Same sink, so lastStatus reads only this run's newest status. b.txt is already gone; a.txt is
  // collected and then removed on every ProcessEvents, so nothing is converted and the final text
  // is the no-match one, though a file was collected.
  RunConversion(settings, sink);
  EXPECT_EQ(sink.lastStatus(), "No matching files found!");
}

TEST_F(ConversionRunTest, ErrorWhileConvertingEndsTheRun) {
  tmp.write("src/b.txt",
            "\xEF\xBB\xBF"
            "bad \xC3(\r\n");  // marked UTF-8, invalid inside
  RecordingSink sink;
  const std::string b = tmp.file("src/b.txt");
  // The error leaves RunConversion as a RunFileError: there is no final status, and the last event
  // is b.txt's log line.
  try {
    RunConversion(settings, sink);
    FAIL() << "the run went on";
  } catch (const codeshift::RunFileError& e) {
    EXPECT_EQ(e.message(),
              u"No mapping for the Unicode character exists in the target multi-byte code page"
              u" (byte offset 7, line 1, column 5)");
    EXPECT_EQ(e.FileName(), U(b));  // so that the command line can name it
  }
  EXPECT_EQ(sink.lastStatus(), "File: " + N(util::ElidePath(U(b), 50)));
  EXPECT_EQ(sink.events.back(), "log => File: " + b);
  EXPECT_EQ(tmp.read("out/a.txt"), Utf8);  // written before the error: stays
  EXPECT_FALSE(tmp.exists("out/b.txt"));
  EXPECT_FALSE(tmp.exists("out/sub/c.txt"));
}

TEST_F(ConversionRunTest, HeaderAndTargetFollowDirectionAndFormat) {
  struct Case {
    int direction, format;
    std::string header, status;
  };
  // Any direction other than 0, here 1, -1 and 7, reads Unicode and writes the code page; format
  // 0, 1 and 2 give UTF-8, UTF-16LE and UTF-16BE as the Unicode side of the header and status.
  const Case cases[] = {
      {0, 1, "Convert from: CP to: Unicode - UTF-16LE (Windows)", "Converting files to UTF-16LE (Windows)"},
      {1, 2, "Convert from: Unicode - UTF-16BE (IBM) to: CP", "Converting files to CP"},
      {-1, 0, "Convert from: Unicode - UTF-8 (Linux) to: CP", "Converting files to CP"},
      {7, 0, "Convert from: Unicode - UTF-8 (Linux) to: CP", "Converting files to CP"},
  };
  // "*.none" matches nothing, so each run yields just the four events checked below.
  settings.Patterns = u"*.none";
  // Only the display text changes; the code page number stays 1252.
  settings.CodePage->Text = u"CP";
  for (const Case& c : cases) {
    settings.DirectionIndex = c.direction;
    settings.FormatIndex = c.format;
    RecordingSink sink;
    RunConversion(settings, sink);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"clear", "log " + c.header, "status " + c.status,
                                                     "status No matching files found!"}))
        << c.direction << "/" << c.format;
  }
}

TEST_F(ConversionRunTest, FromUnicodeWritesTheLegacyCodePage) {
  // The input carries the UTF-8 mark; the 1252 output has none and equals Cp1252 exactly.
  tmp.write("src/u.txt", "\xEF\xBB\xBF" + Utf8);
  settings.Patterns = u"u.txt";
  settings.DirectionIndex = 1;
  RecordingSink sink;
  RunConversion(settings, sink);
  EXPECT_EQ(tmp.read("out/u.txt"), Cp1252);
}

// The run hands its direction, form, code page and Write-BOM choice on to every file.
TEST_F(ConversionRunTest, EveryChoiceReachesTheRecoder) {
  // Every line end is written as CR LF: a lone LF becomes CR LF, and a source with no line end
  // still gets one. A mark appears only where WriteBom is set, as FF FE for UTF-16LE and EF BB BF
  // for code page 65001, and none for 1251 though WriteBom is set. The UTF-16 sources carry no
  // mark, so the format choice alone gives their byte order.
  struct Case {
    const char* name;
    int direction, format;
    unsigned codePage;
    bool writeBom;
    std::string source, expected;
  } const cases[] = {
      {"to UTF-16LE with mark", 0, 1, 1252, true, "\xE9\n", std::string("\xFF\xFE\xE9\0\r\0\n\0", 8)},
      {"to UTF-16BE without mark", 0, 2, 1251, false, "\xC0", std::string("\x04\x10\0\r\0\n", 6)},
      {"to UTF-8 with mark", 0, 0, 1252, true, "\x80", "\xEF\xBB\xBF\xE2\x82\xAC\r\n"},
      {"UTF-16LE to 1251", 1, 1, 1251, true, std::string("\x10\x04", 2), "\xC0\r\n"},
      {"UTF-16BE to 65001 with mark", 1, 2, 65001, true, std::string("\x00\xE9", 2), "\xEF\xBB\xBF\xC3\xA9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same source and destination names serve every case, so each case's output overwrites the
    // last.
    tmp.write("one/in.txt", c.source);
    settings.SourceRoot = U(tmp.file("one"));
    settings.Patterns = u"in.txt";
    settings.DirectionIndex = c.direction;
    settings.FormatIndex = c.format;
    settings.CodePage = codeshift::CodePageChoice{c.codePage, u"chosen"};
    settings.WriteBom = c.writeBom;
    RecordingSink sink;
    EXPECT_EQ(RunConversion(settings, sink).Converted, 1u);
    EXPECT_EQ(tmp.read("out/in.txt"), c.expected);
  }
}

TEST_F(ConversionRunTest, MissingDestinationIsOfferedForCreation) {
  settings.DestRoot = U(tmp.file("new/deep"));
  // The question puts the path on its own line between CR LF, with a blank before and after it.
  const std::string question =
      "ask Destination directory: \r\n " + tmp.file("new/deep") + " \r\ndoes not exist - Create?";

  RecordingSink no;
  no.answer = false;
  // Declining ends the run before anything else: the question is the only event.
  EXPECT_EQ(RunConversion(settings, no).Outcome, RunOutcome::Declined);
  EXPECT_EQ(no.events, std::vector<std::string>{question});  // the log is not even cleared
  EXPECT_FALSE(tmp.exists("new"));

  RecordingSink yes;
  const auto result = RunConversion(settings, yes);
  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_EQ(yes.events.front(), question);
  // Yes creates every missing level, new and new/deep, and the run then makes the subfolders
  // below.
  EXPECT_EQ(tmp.read("new/deep/sub/c.txt"), Utf8);

  // A destination that cannot be made ends the run without a message.
  settings.DestRoot = U(tmp.file("src/a.txt/below"));
  RecordingSink blocked;
  EXPECT_EQ(RunConversion(settings, blocked).Outcome, RunOutcome::DestinationFailed);
  // The single event is the question: it is answered Yes, creation below the regular file a.txt
  // fails, and the run returns DestinationFailed without clearing, logging or showing an error.
  EXPECT_EQ(blocked.events.size(), 1u);
}

TEST_F(ConversionRunTest, ASecondRunIntoADestinationInUseIsRefusedNotInterleaved) {
  std::filesystem::create_directories(tmp.file("out"));
  settings.DestRoot = U(tmp.file("out"));
  {
    // A lock taken here on the destination stands for another holder, which the run must meet as
    // held.
    fs::DirectoryLock first(settings.DestRoot);  // as a run in another process holds it
    ASSERT_TRUE(first.Held());
    RecordingSink second;
    // The refusal is thrown before any sink event and before any file is written.
    EXPECT_EQ(testsupport::ErrorOf([&] { RunConversion(settings, second); }),
              "Another run is writing into \"" + tmp.file("out") + "\" - try again when it has ended.");
    EXPECT_TRUE(second.events.empty());
    EXPECT_FALSE(tmp.exists("out/sub"));
    // A check writes nothing and so needs no lock.
    settings.CheckOnly = true;
    RecordingSink check;
    // A check-only run goes ahead though the lock is held.
    EXPECT_EQ(RunConversion(settings, check).Outcome, RunOutcome::Completed);
    settings.CheckOnly = false;
  }
  RecordingSink after;  // the lock goes with its holder
  EXPECT_EQ(RunConversion(settings, after).Outcome, RunOutcome::Completed);
  EXPECT_EQ(tmp.read("out/sub/c.txt"), Utf8);
}

TEST_F(ConversionRunTest, RunsThatEndBeforeCollecting) {
  struct Case {
    const char* name;
    std::function<void(RunSettings&)> change;
    std::u16string error;
    std::vector<std::string> events;
  };
  // Each case ends the run before any file is collected. An empty pattern list returns NoPatterns
  // with no event at all; a pattern with "/", relative or absolute, is refused before the
  // destination is asked about or created, so out/fresh never appears; with no format the log is
  // cleared first; an empty destination is asked about with an empty path and fails to be created
  // on Yes.
  const Case cases[] = {
      {"empty pattern list", [](RunSettings& s) { s.Patterns.clear(); }, u"", {}},
      {"pattern with a directory part",
       [](RunSettings& s) {
         s.Patterns = u"*.txt;sub/*.txt";
         s.DestRoot += u"/fresh";
       },
       u"Invalid file pattern \"sub/*.txt\": patterns are file names or masks without a "
       u"directory part (\"/\")",
       {}},
      {"absolute pattern",
       [](RunSettings& s) { s.Patterns = u"/etc/passwd"; },
       u"Invalid file pattern \"/etc/passwd\": patterns are file names or masks without a "
       u"directory part (\"/\")",
       {}},
      {"no format selected", [](RunSettings& s) { s.FormatIndex = -1; }, u"List index out of bounds (-1)", {"clear"}},
      {"empty destination, created on Yes",
       [](RunSettings& s) { s.DestRoot.clear(); },
       u"Unable to create directory",
       {"ask Destination directory: \r\n  \r\ndoes not exist - Create?"}},
  };
  for (const Case& c : cases) {
    // A copy per case, so one case's change does not reach the next.
    RunSettings s = settings;
    c.change(s);
    RecordingSink sink;
    try {
      const auto result = RunConversion(s, sink);
      // A case that expects an error must throw; one that returns must end with NoPatterns.
      EXPECT_TRUE(c.error.empty()) << c.name << ": no error";
      EXPECT_EQ(result.Outcome, RunOutcome::NoPatterns) << c.name;
    } catch (const util::AppError& e) {
      EXPECT_EQ(e.message(), c.error) << c.name;
    }
    EXPECT_EQ(sink.events, c.events) << c.name;
  }
  EXPECT_FALSE(tmp.exists("out/fresh"));
  EXPECT_FALSE(tmp.exists("out/a.txt"));
}

TEST_F(ConversionRunTest, NoCodePageSelectedFailsAtTheFirstExistingFile) {
  // The missing code page is noticed only when the first file is converted: the header shows an
  // empty name, a.txt is named, and the error has the same text as a format index of -1.
  settings.CodePage.reset();
  settings.Subdirectories = false;
  RecordingSink sink;
  try {
    RunConversion(settings, sink);
    FAIL() << "no error";
  } catch (const util::AppError& e) {
    EXPECT_EQ(e.message(), u"List index out of bounds (-1)");
  }
  EXPECT_EQ(sink.logLines(), (std::vector<std::string>{"Convert from:  to: Unicode - UTF-8 (Linux)",
                                                       "=> File: " + tmp.file("src/a.txt")}));
}

}  // namespace

TEST_F(ConversionRunTest, CancelStopsBeforeTheNextFileAndKeepsTheFilesWritten) {
  RecordingSink sink;
  sink.cancelBefore = 2;  // a.txt and b.txt have their turn, sub/c.txt does not
  const auto result = RunConversion(settings, sink);
  EXPECT_EQ(result.Outcome, RunOutcome::Cancelled);
  EXPECT_EQ(result.Converted, 2u);
  EXPECT_EQ(sink.lastStatus(), "Run cancelled - 2 files converted.");
  EXPECT_EQ(tmp.read("out/a.txt"), Utf8);
  EXPECT_EQ(tmp.read("out/b.txt"), Utf8);
  EXPECT_FALSE(tmp.exists("out/sub/c.txt"));
  ASSERT_FALSE(sink.progress.empty());
  // The first report already holds the total of four, so collection ends before conversion starts.
  EXPECT_EQ(sink.progress.front().FilesTotal, 4u);
  EXPECT_EQ(sink.progress.back().FilesDone, 2u);
}

TEST_F(ConversionRunTest, CancelWithinAFileStopsAtItsNextBlockLeavingItsDestination) {
  std::string big;
  while (big.size() < (size_t{600} << 10)) big += Cp1252;  // several blocks
  tmp.write("src/big.txt", big);
  tmp.write("out/big.txt", "before");
  // Stops as soon as a file in progress has reported its first bytes.
  struct StopInFile : RecordingSink {
    bool CancelRequested() override {
      return std::any_of(progress.begin(), progress.end(), [](const auto& p) { return p.BytesDone > 0; });
    }
  } sink;
  const auto result = RunConversion(settings, sink);
  EXPECT_EQ(result.Outcome, RunOutcome::Cancelled);
  EXPECT_EQ(result.Converted, 2u);  // a.txt and b.txt, not big.txt
  EXPECT_EQ(sink.lastStatus(), "Run cancelled - 2 files converted.");
  ASSERT_FALSE(sink.progress.empty());
  const codeshift::RunProgress& last = sink.progress.back();
  EXPECT_EQ(last.FilesDone, 2u);
  // BytesTotal is the size of the file in progress and BytesDone stops strictly between 0 and it,
  // so the cancel took effect partway through big.txt.
  EXPECT_EQ(last.BytesTotal, big.size());
  EXPECT_GT(last.BytesDone, 0u);
  EXPECT_LT(last.BytesDone, big.size());
  // big.txt's destination keeps its old content: the partial conversion never replaces it.
  EXPECT_EQ(tmp.read("out/big.txt"), "before");
  EXPECT_EQ(tmp.read("out/a.txt"), Utf8);
  int error = 0;
  std::vector<std::string> left;  // no temporary file stays behind
  for (const auto& entry : fs::ListDirectory(U(tmp.file("out")), u"*", fs::ListAll, error))
    left.push_back(N(entry.Name));
  // Nothing is left over from the partial write, and out/sub is absent because the run stopped
  // before the subfolders' files.
  EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt", "big.txt"}));
}

TEST_F(ConversionRunTest, ProgressCountsEveryCollectedFile) {
  RecordingSink sink;
  RunConversion(settings, sink);
  ASSERT_FALSE(sink.progress.empty());
  EXPECT_EQ(sink.progress.back().FilesDone, 4u);
  EXPECT_EQ(sink.progress.back().FilesTotal, 4u);
}

namespace {

// Removes a tree deeper than one path may be long, from the bottom up through handles.
void RemoveDeepTree(const std::string& path) {
  // PathAt splits the path into a folder handle and a remaining name, so each call stays within
  // one path's length. The entry is examined without following links, children go first, and
  // failures are ignored, leaving what cannot be removed.
  const fs::PathAt at(path);
  struct stat st {};
  // A path that is not there ends the call with nothing done.
  if (fstatat(at.dir(), at.rest().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    int error = 0;
    for (const auto& entry : fs::ListDirectory(U(path), u"*", fs::ListAll, error))
      RemoveDeepTree(path + "/" + N(entry.Name));
    unlinkat(at.dir(), at.rest().c_str(), AT_REMOVEDIR);
  } else {
    unlinkat(at.dir(), at.rest().c_str(), 0);
  }
}

std::string ReadDeep(const std::string& path) {
  // Opens through PathAt for the same reason as above; 4096 bytes hold the six-byte Utf8 text
  // checked. Returns "<missing>" when the file cannot be opened and an empty string when reading
  // fails.
  const fs::PathAt at(path);
  const int fd = openat(at.dir(), at.rest().c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string bytes(4096, '\0');
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  close(fd);
  bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return bytes;
}

// Fails opening the one folder named in `path` for listing, as an unreadable folder would.
struct UnreadableFolderHook {
  // The replacement calls below capture nothing and read the target from these statics.
  static inline std::string path;
  static inline struct stat folder {};
  fs::FileSystemCallsGuard guard;
  explicit UnreadableFolderHook(const std::string& name) {
    path = name;
    ::stat(name.c_str(), &folder);
    fs::FileSystem().open = [](const char* p, int flags, mode_t mode) {
      // The exact path string is compared, so only opening this folder as a directory by that name
      // fails, with EACCES; every other open goes to the real call.
      if ((flags & O_DIRECTORY) != 0 && path == p) {
        errno = EACCES;
        return -1;
      }
      return fs::RealFileSystemCalls().open(p, flags, mode);
    };
    // The walk lists a folder from a handle of it.
    fs::FileSystem().openat = [](int dir, const char* p, int flags, mode_t mode) {
      struct stat st {};
      // fstatat with flags 0 follows links, and opens with O_PATH are let through, so the folder
      // can still be held as a handle; only an open that could list it fails.
      if ((flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0 && ::fstatat(dir, p, &st, 0) == 0 &&
          st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) {
        errno = EACCES;
        return -1;
      }
      return fs::RealFileSystemCalls().openat(dir, p, flags, mode);
    };
  }
};

}  // namespace

// Converting in place, a file met a second time (listed twice, or reached through a link)
// is one the run has written: it is not converted again.
TEST_F(ConversionRunTest, AFileWrittenByTheRunIsNotConvertedAgain) {
  // Ten bytes: the UTF-16LE mark FF FE and four two-byte units; the length is given because of the
  // zero bytes inside.
  const std::string utf16 = std::string(
      "\xFF\xFE"
      "H\0i\0 \0\xE9\0",
      10);
  struct Case {
    const char* name;
    std::u16string patterns;
    int direction, format;
    std::string source, converted;
    std::vector<std::string> links;  // "link>target" in the folder
    unsigned convertedCount, skippedCount;
    // Only the "a link before its target" case sets this false.
    bool linksStay = true;
  };
  // Source and destination are one folder in every case. A repeated entry whose file this run has
  // already written is skipped with a log line; patterns that differ only in case collect a.txt
  // twice. l.txt sorts after a.txt, so it reaches a file already written; 0.txt sorts before, so
  // it is converted first through the link and a.txt still follows in its own turn.
  const Case cases[] = {
      {"listed twice", u"*.txt;a.txt", 0, 0, Cp1252, Utf8, {}, 1, 1},
      {"patterns that fold alike", u"*.txt;*.TXT", 0, 0, Cp1252, Utf8, {}, 1, 1},
      {"a link after its target", u"*.txt", 0, 0, Cp1252, Utf8, {"l.txt>a.txt"}, 1, 1},
      // The link is replaced as a name by its converted text (as sed -i does), and its
      // target is still converted in its turn.
      {"a link before its target", u"*.txt", 0, 0, Cp1252, Utf8, {"0.txt>a.txt"}, 2, 0, false},
      {"UTF-16 to 1252, listed twice", u"a.txt;*.txt", 1, 1, utf16, "Hi \xE9\r\n", {}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, same0, same1 and so on, named by the case's index; the substr calls
    // turn its full path back into one relative to the temporary folder for write and read.
    const std::string folder = tmp.file(std::string("same") + std::to_string(&c - cases));
    tmp.write(folder.substr(tmp.path().size() + 1) + "/a.txt", c.source);
    for (const std::string& link : c.links) {
      const size_t gt = link.find('>');
      // Link targets are relative, so each link points at a file in its own folder.
      ASSERT_EQ(symlink(link.substr(gt + 1).c_str(), (folder + "/" + link.substr(0, gt)).c_str()), 0);
    }
    // Source and destination are the same folder, so every file is converted in place.
    settings.SourceRoot = settings.DestRoot = U(folder);
    settings.Patterns = c.patterns;
    settings.Subdirectories = false;
    settings.DirectionIndex = c.direction;
    settings.FormatIndex = c.format;
    RecordingSink sink;
    const auto result = RunConversion(settings, sink);
    EXPECT_EQ(tmp.read(folder.substr(tmp.path().size() + 1) + "/a.txt"), c.converted);
    EXPECT_EQ(result.Converted, c.convertedCount);
    EXPECT_EQ(result.Skipped, c.skippedCount);
    // A skipped repeat is not a failure.
    EXPECT_EQ(result.Failed, 0u);
    const std::vector<std::string> lines = sink.logLines();
    // There must be one skip line for each file counted as Skipped.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "      Already converted in this run - skipped!"), c.skippedCount);
    for (const std::string& link : c.links) {
      const std::string name = folder + "/" + link.substr(0, link.find('>'));
      EXPECT_EQ(std::filesystem::is_symlink(name), c.linksStay);
      if (!c.linksStay) {
        EXPECT_EQ(tmp.read(name.substr(tmp.path().size() + 1)), c.converted);
      }
    }
  }
}

TEST_F(ConversionRunTest, ASourceRootThatCannotBeReadEndsTheRunBeforeAnythingIsAsked) {
  settings.DestRoot = U(tmp.file("fresh"));
  // Each root fails its own way: missing gives ENOENT, a regular file ENOTDIR, the hooked folder
  // EACCES; all three raise kCannotOpenDirectory with the root and that error.
  const struct {
    const char* name;
    std::string root;
    bool hook;
    int error;
  } cases[] = {
      {"missing", tmp.file("none"), false, ENOENT},
      {"a file", tmp.file("src/a.txt"), false, ENOTDIR},
      {"unreadable", tmp.file("src"), true, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<UnreadableFolderHook> hook;
    // Only the unreadable case installs the hook; the optional destroys it at the end of each
    // pass.
    if (c.hook) hook.emplace(c.root);
    settings.SourceRoot = U(c.root);
    RecordingSink sink;
    EXPECT_EQ(testsupport::RaisedBy([&] { RunConversion(settings, sink); }),
              testsupport::Raised(codeshift::msg::kCannotOpenDirectory, c.root, c.error));
    // The run ends before any sink call, so the log is not cleared and the missing destination
    // fresh is neither asked about nor made.
    EXPECT_TRUE(sink.events.empty());
    EXPECT_FALSE(tmp.exists("fresh"));
  }
}

TEST_F(ConversionRunTest, AFolderThatCannotBeListedIsReportedAndCountsAsAFailure) {
  // Only src/sub fails to open; the root and its files stay readable.
  UnreadableFolderHook hook(tmp.file("src/sub"));
  settings.Patterns = u"*.txt;*.csv";  // two walks, one report
  RecordingSink sink;
  const auto result = RunConversion(settings, sink);
  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_EQ(result.Failed, 1u);
  EXPECT_EQ(result.Converted, 3u);  // a.txt, b.txt, d.csv
  const std::vector<std::string> lines = sink.logLines();
  ASSERT_GE(lines.size(), 2u);
  // The report is the second log line, right after the header, and appears once though both walks
  // meet the folder.
  EXPECT_EQ(lines[1], "Cannot read folder \"" + tmp.file("src/sub") + "\". Permission denied");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines[1]), 1);
  // Nothing below sub is written, not even the deeper folder's e.txt.
  EXPECT_FALSE(tmp.exists("out/sub"));
}

TEST_F(ConversionRunTest, TreesDeeperThanOnePathLength) {
  std::string rel = "deep";
  tmp.write("deep/f.txt", Cp1252);
  // Thirty levels of 200-character names: rel grows from "deep" by 30 × 201 characters to 6034,
  // plus the temporary path; with deep/f.txt that makes 31 files.
  for (int level = 0; level < 30; ++level) {
    rel += "/" + std::string(200, char('a' + level % 26));
    ASSERT_TRUE(fs::ForceDirectories(U(tmp.file(rel))));
    fs::WriteFileSafely(U(tmp.file(rel + "/f.txt")), Cp1252);
  }
  ASSERT_GT(tmp.file(rel).size(), 6000u);
  settings.SourceRoot = U(tmp.file("deep"));
  settings.DestRoot = U(tmp.file("deepout"));
  settings.Patterns = u"*.txt";
  RecordingSink sink;
  codeshift::RunResult result;
  EXPECT_NO_THROW(result = RunConversion(settings, sink));
  // All 31 files, from deep/f.txt down to the thirtieth level.
  EXPECT_EQ(result.Converted, 31u);
  EXPECT_EQ(result.Failed, 0u);
  // substr(4) drops "deep", so the same relative path is read below deepout.
  EXPECT_EQ(ReadDeep(tmp.file("deepout" + rel.substr(4) + "/f.txt")), Utf8);
  EXPECT_EQ(tmp.read("deepout/f.txt"), Utf8);
  // Removed through handles, since the full paths are longer than one path may be.
  RemoveDeepTree(tmp.file("deep"));
  RemoveDeepTree(tmp.file("deepout"));
}

TEST_F(ConversionRunTest, TemporaryFilesOfTheSafeWriterAreNeverCollected) {
  // A hidden name ending in ".codeshift-", eight characters and ".tmp" is left out even under "*";
  // the other two dotted names, one also ending in .tmp, are collected.
  tmp.write("src/.a.txt.codeshift-k3j9x0qa.tmp", "half a file");
  tmp.write("src/.notes.txt", Cp1252);            // hidden, but not a temporary name
  tmp.write("src/.backup.20241231.tmp", Cp1252);  // a user's own file of a similar shape
  // With "*" and no subfolders, the folder sub is not collected as a file.
  settings.Patterns = u"*";
  settings.Subdirectories = false;
  RecordingSink sink;
  RunConversion(settings, sink);
  EXPECT_EQ(ConvertedNames(sink), (std::vector<std::string>{"src/.backup.20241231.tmp", "src/.notes.txt", "src/a.txt",
                                                            "src/b.txt", "src/d.csv"}));
}

namespace {

// Records the safe writer's flushes and renames in order; the n-th rename (from 1) and every
// syncfs can be made to fail.
struct FlushRecorder {
  // The replacement calls capture nothing and keep their record and settings in these statics; the
  // constructor resets them, so each recorder starts from an empty record.
  static inline std::vector<std::string> calls;
  // Counted down by each rename; the call that brings it to zero fails. From 0 it goes to -1 and
  // lower and never fails; set to 1, the first rename fails.
  static inline int failRename = 0;
  static inline bool failSyncfs = false;
  fs::FileSystemCallsGuard guard;
  FlushRecorder() {
    calls.clear();
    failRename = 0;
    failSyncfs = false;
    fs::FileSystemCalls& fs = fs::FileSystem();
    // fsync is passed through and only recorded; its count shows whether files were flushed one by
    // one.
    fs.fsync = [](int fd) {
      calls.push_back("fsync");
      return fs::RealFileSystemCalls().fsync(fd);
    };
    fs.syncfs = [](int fd) {
      calls.push_back("syncfs");
      // With failSyncfs set, every syncfs fails with EIO.
      if (failSyncfs) {
        errno = EIO;
        return -1;
      }
      return fs::RealFileSystemCalls().syncfs(fd);
    };
    // Both rename forms share one record and one countdown, so renames are counted in order
    // whichever form the writer uses.
    fs.rename = [](const char* from, const char* to) {
      calls.push_back("rename");
      if (--failRename == 0) {
        errno = EACCES;
        return -1;
      }
      return fs::RealFileSystemCalls().rename(from, to);
    };
    fs.renameat = [](int fromDir, const char* from, int toDir, const char* to) {
      calls.push_back("rename");
      if (--failRename == 0) {
        errno = EACCES;
        return -1;
      }
      return fs::RealFileSystemCalls().renameat(fromDir, from, toDir, to);
    };
  }
  static long Count(const std::string& call) { return std::count(calls.begin(), calls.end(), call); }
};

}  // namespace

// A run that replaces many files flushes the file system once per batch, not once per file,
// and every replacement takes its name only after that flush; one more flush at the end puts
// the new files on disk too.
TEST_F(ConversionRunTest, ReplacedFilesTakeTheirNamesTogetherAfterOneFlush) {
  // Every destination file already exists, so each conversion replaces one.
  for (const char* name : {"out/a.txt", "out/b.txt", "out/sub/c.txt", "out/sub/deeper/e.txt"}) tmp.write(name, "old");
  {
    FlushRecorder recorder;
    RecordingSink sink;
    EXPECT_EQ(RunConversion(settings, sink).Converted, 4u);
    // The first syncfs comes before any rename, the four renames follow together, and a final
    // syncfs ends the run; no file is flushed on its own.
    EXPECT_EQ(FlushRecorder::calls,
              (std::vector<std::string>{"syncfs", "rename", "rename", "rename", "rename", "syncfs"}));
  }
  for (const char* name : {"out/a.txt", "out/b.txt", "out/sub/c.txt", "out/sub/deeper/e.txt"})
    EXPECT_EQ(tmp.read(name), Utf8) << name;

  // More files than one batch holds: a flush before each batch's renames.
  const size_t batch = codeshift::Recoder::kMaxWaiting;
  for (size_t k = 0; k < batch + 6; ++k) {
    tmp.write("src/many/f" + std::to_string(1000 + k) + ".txt", Cp1252);
    tmp.write("out/many/f" + std::to_string(1000 + k) + ".txt", "old");
  }
  FlushRecorder recorder;
  RecordingSink sink;
  // batch + 6 new files plus the four earlier ones.
  EXPECT_EQ(RunConversion(settings, sink).Converted, batch + 10);
  EXPECT_EQ(FlushRecorder::Count("syncfs"), 3);
  EXPECT_EQ(FlushRecorder::Count("fsync"), 0);
  // Three syncfs and batch + 10 renames: call 0 is the first flush, calls 1 to batch the first
  // batch's renames, call batch + 1 the second flush, then the remaining ten renames and the final
  // flush at batch + 12.
  ASSERT_EQ(FlushRecorder::calls.size(), batch + 13);
  EXPECT_EQ(FlushRecorder::calls.back(), "syncfs");
  EXPECT_EQ(FlushRecorder::calls[0], "syncfs");
  EXPECT_EQ(FlushRecorder::calls[batch + 1], "syncfs");
  EXPECT_EQ(tmp.read("out/many/f" + std::to_string(1000 + batch + 5) + ".txt"), Utf8);
}

// Files converted before the run stops (an error, a cancel, a failed flush) keep their
// conversion as when each was named at once; a waiting file that cannot take its name ends
// the run naming its own source, and those after it stay as they were.
TEST_F(ConversionRunTest, WaitingReplacementsWhenTheRunStops) {
  struct Case {
    const char* name;
    std::function<void(testsupport::TempDir&, RecordingSink&)> arrange;
    std::string error;  // "" when the run ends without one; else the file it names
    std::string a, b;   // out/a.txt and out/b.txt afterwards
    long fsyncs;
  };
  // a.txt waits when b.txt fails and still takes its name, while b.txt's destination stays "old".
  // When syncfs fails, each of the three waiting files is flushed by its own fsync and the run
  // then raises the flush error. A first rename that fails ends the run naming src/a.txt, and
  // b.txt, waiting after it, is left as it was.
  const Case cases[] = {
      {"a later file is invalid",
       [](testsupport::TempDir& t, RecordingSink&) {
         t.write("src/b.txt",
                 "\xEF\xBB\xBF"
                 "bad \xC3(\r\n");
       },
       "src/b.txt", Utf8, "old", 0},
      {"cancelled before the third file", [](testsupport::TempDir&, RecordingSink& s) { s.cancelBefore = 2; }, "", Utf8,
       Utf8, 0},
      // and the flush at the end fails the run: its files are not known to be on disk
      {"the flush fails: each file flushes itself",
       [](testsupport::TempDir&, RecordingSink&) { FlushRecorder::failSyncfs = true; }, "!", Utf8, Utf8, 3},
      {"the first waiting file cannot take its name",
       [](testsupport::TempDir&, RecordingSink&) { FlushRecorder::failRename = 1; }, "src/a.txt", "old", "old", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh temporary folder per case, so one case's outputs do not meet the next.
    testsupport::TempDir t;
    t.write("src/a.txt", Cp1252);
    t.write("src/b.txt", Cp1252);
    t.write("src/sub/c.txt", Cp1252);
    t.write("out/a.txt", "old");
    t.write("out/b.txt", "old");
    t.write("out/sub/c.txt", "old");
    settings.SourceRoot = U(t.file("src"));
    settings.DestRoot = U(t.file("out"));
    // Built before arrange, since its constructor resets the failRename and failSyncfs that
    // arrange sets.
    FlushRecorder recorder;
    RecordingSink sink;
    c.arrange(t, sink);
    std::string failed;
    try {
      RunConversion(settings, sink);
    } catch (const codeshift::RunFileError& e) {
      failed = N(e.FileName());
      // The failed rename is reported as a create failure on out/a.txt with permission denied,
      // matching the EACCES the recorder sets.
      if (c.error == "src/a.txt") {
        EXPECT_EQ(e.Operation(), util::msg::kCannotCreateFile);
        EXPECT_EQ(N(e.Path()), t.file("out/a.txt"));
        EXPECT_EQ(e.code(), std::errc::permission_denied);
      }
    } catch (const util::AppError& e) {
      failed = "!";
      // The flush error names the destination root out, with the EIO the recorder sets.
      EXPECT_EQ(e.Operation(), codeshift::msg::kCannotFlush);
      EXPECT_EQ(N(e.Path()), t.file("out"));
      EXPECT_EQ(e.code(), std::errc::io_error);
    }
    // "" and "!" are compared as they stand; a relative path is made full to match the name the
    // error carries.
    EXPECT_EQ(failed, c.error.empty() || c.error == "!" ? c.error : t.file(c.error));
    EXPECT_EQ(t.read("out/a.txt"), c.a);
    EXPECT_EQ(t.read("out/b.txt"), c.b);
    EXPECT_EQ(FlushRecorder::Count("fsync"), c.fsyncs);
    int error = 0;
    std::vector<std::string> left;  // no temporary file stays behind
    for (const auto& entry : fs::ListDirectory(U(t.file("out")), u"*", fs::ListAll, error))
      left.push_back(N(entry.Name));
    // Sorted, so the listing order does not matter; only the three entries the tree started with
    // may remain.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
  }
}

namespace {

TEST_F(ConversionRunTest, KeepGoingLogsTheErrorAndListsTheFailedFiles) {
  tmp.write("src/b.txt",
            "\xEF\xBB\xBF"
            "bad \xC3(\r\n");                                        // marked UTF-8, invalid inside
  // Six bytes with zeros among them, given with an explicit length; the run treats c.txt as not
  // text.
  tmp.write("src/sub/c.txt", std::string("\0\x01\x02\0\0\x03", 6));  // not text
  tmp.write("out/b.txt", "earlier");
  settings.KeepGoing = true;
  RecordingSink sink;
  const auto result = RunConversion(settings, sink);
  // KeepGoing lets the run finish as Completed: a.txt and e.txt are converted, b.txt fails, and
  // c.txt is skipped as not text.
  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_EQ(result.Converted, 2u);
  EXPECT_EQ(result.Failed, 1u);
  EXPECT_EQ(result.Skipped, 1u);
  EXPECT_EQ(result.NotText, 1u);
  EXPECT_EQ(result.FailedFiles, std::vector<std::u16string>{U(tmp.file("src/b.txt"))});
  const std::vector<std::string> lines = sink.logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "      Error: No mapping for the Unicode character exists in the target multi-byte code page"
                      " (byte offset 7, line 1, column 5)"),
            lines.end());
  // The failed files are listed at the end of the log, each after "Failed: ".
  EXPECT_EQ(lines.back(), "Failed: " + tmp.file("src/b.txt"));
  EXPECT_EQ(sink.lastStatus(), "2 files converted (0 with replaced characters), 1 skipped, 1 failed.");
  // The failed file's existing destination keeps its earlier content.
  EXPECT_EQ(tmp.read("out/b.txt"), "earlier");
  EXPECT_EQ(tmp.read("out/sub/deeper/e.txt"), Utf8);  // the run went on
  EXPECT_FALSE(tmp.exists("out/sub/c.txt"));
}

TEST_F(ConversionRunTest, CheckAsksNothingAndCreatesNothing) {
  settings.DestRoot = U(tmp.file("missing/dest"));
  settings.CheckOnly = true;
  // The replaced calls count every open for writing or creating and every rename or link, which
  // also fail; changes is static because those calls capture nothing.
  fs::FileSystemCallsGuard guard;
  static int changes;
  changes = 0;
  fs::FileSystem().open = [](const char* path, int flags, mode_t mode) {
    // O_ACCMODE isolates the access mode, so O_WRONLY and O_RDWR both count, and O_CREAT counts
    // even with O_RDONLY.
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0) ++changes;
    return fs::RealFileSystemCalls().open(path, flags, mode);
  };
  fs::FileSystem().openat = [](int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0) ++changes;
    return fs::RealFileSystemCalls().openat(dir, path, flags, mode);
  };
  fs::FileSystem().rename = [](const char*, const char*) { return ++changes, -1; };
  fs::FileSystem().linkat = [](int, const char*, int, const char*, int) { return ++changes, -1; };
  RecordingSink sink;
  const auto result = RunConversion(settings, sink);
  // In a check, Converted counts the files that would be converted.
  EXPECT_EQ(result.Converted, 4u);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(tmp.exists("missing"));
  // No question is asked, though the destination is missing.
  for (const std::string& e : sink.events) EXPECT_NE(e.rfind("ask ", 0), 0u) << e;
  EXPECT_EQ(sink.lastStatus(),
            "Check: 4 files would be converted (0 with replaced characters), 0 skipped, 0 would fail.");
}

}  // namespace
