// A run on several threads against the same run one file after another: every sink call in
// the same order with the same text, the same counts and outcome, and the same files and
// folders on disk, also when a file ends the run or the run is cancelled. CTest runs these on
// every dispatch level (CODESHIFT_SIMD) and under ThreadSanitizer.
#include "codeshift/engine/CharsetDetector.h"
#include "codeshift/engine/ConversionRun.h"
#include "fs/NativePath.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using codeshift::RunSettings;

namespace {

std::u16string U(const std::string& s) { return fs::FromNativePath(s); }
std::string N(const std::u16string& s) { return fs::ToNativePath(s); }

// Every call the run makes, one text each.
class EventSink : public codeshift::RunSink {
 public:
  std::vector<std::string> events;
  int cancelAfterFiles = -1;  // cancel once this many files are done
  unsigned filesDone = 0;

  void ClearLog() override { events.push_back("clear"); }
  void AddLogLine(const std::u16string& line) override { events.push_back("log " + N(line)); }
  void AddErrorLine(const std::u16string& line) override { events.push_back("error line " + N(line)); }
  void SetStatus(const std::u16string& text) override { events.push_back("status " + N(text)); }
  bool AskYesNo(const std::u16string& message) override {
    events.push_back("ask " + N(message));
    return true;
  }
  void ShowError(const std::u16string& message) override { events.push_back("error " + N(message)); }
  void ProcessEvents() override { events.push_back("events"); }
  bool CancelRequested() override { return cancelAfterFiles >= 0 && filesDone >= unsigned(cancelAfterFiles); }
  void Progress(const codeshift::RunProgress& p) override {
    filesDone = p.FilesDone;
    events.push_back("progress " + std::to_string(p.FilesDone) + "/" + std::to_string(p.FilesTotal) + " " +
                     std::to_string(p.BytesDone) + "/" + std::to_string(p.BytesTotal) + " " +
                     std::to_string(p.BytesOfFilesDone));
  }
};

std::string Repeat(const std::string& text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += text;
  return all;
}

void Write(const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name, std::ios::binary) << bytes;
}

// A tree as people have it, over a few folders, with one file of several blocks; `pages` adds
// legacy files in other code pages, and one too short to tell.
void WriteMixedTree(const std::string& root, bool pages) {
  const std::string legacy =
      "Gr\xFC\xDF"
      "e \x80 caf\xE9\r\n";
  const std::string utf8 =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC\n";
  const std::string utf16 = std::string("\xFF\xFEG\0r\0\xFC\0\xAC\x20\n\0", 12);
  const std::string utf16NoMark = std::string("p\0l\0a\0i\0n\0\r\0\n\0", 14);
  for (const std::string folder : {"", "a/", "b/", "c/deep/", "d/"}) {
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      Write(root + "/" + folder + "legacy" + n + ".txt", legacy + n);
      Write(root + "/" + folder + "utf8-" + n + ".txt", utf8 + n);
      Write(root + "/" + folder + "bom" + n + ".txt", "\xEF\xBB\xBF" + utf8 + n);
    }
    Write(root + "/" + folder + "utf16.txt", utf16);
    Write(root + "/" + folder + "utf16-nomark.txt", utf16NoMark);
    Write(root + "/" + folder + "binary.txt", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    Write(root + "/" + folder + "ascii.txt", "plain\n");
  }
  // Marked as UTF-8 but not: a file that fails in either direction.
  Write(root + "/b/broken.txt", "\xEF\xBB\xBF" + Repeat("ok \xC3\xA9\n", 10) + "\xFF\n");
  if (pages)
    for (const std::string folder : {"", "a/", "c/deep/"})
      for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        // "Программа не может открыть файл" (1251), "Nie można otworzyć pliku źródłowego" (1250).
        Write(root + "/" + folder + "russian" + n + ".txt",
              "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 "
              "\xEE\xF2\xEA\xF0\xFB\xF2\xFC \xF4\xE0\xE9\xEB " +
                  n + "\r\n");
        Write(root + "/" + folder + "polish" + n + ".txt",
              "Nie mo\xBF"
              "na otworzy\xE6 pliku \x9F\xF3"
              "d\xB3owego " +
                  n + "\r\n");
        Write(root + "/" + folder + "unsure" + n + ".txt", "12 \xB0 " + n + "\n");
      }
  // Read in several blocks, with progress between them.
  Write(root + "/c/large.txt", Repeat(legacy, 40000));
  Write(root + "/c/large-utf8.txt", Repeat(utf8, 20000));
}

// Every entry below `root`, sorted: folders, files with their bytes, links with their targets.
std::string Listing(const std::string& root) {
  std::vector<std::string> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
    const std::string name = it->path().string().substr(root.size());
    if (it->is_symlink())
      entries.push_back("link " + name + " -> " + std::filesystem::read_symlink(it->path()).string());
    else if (it->is_directory())
      entries.push_back("dir " + name);
    else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      entries.push_back("file " + name + " " + bytes.str());
    }
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& e : entries) all += e + "\n";
  return all;
}

struct Case {
  const char* name;
  bool fromUnicode = false;
  bool keepGoing = true;
  bool inPlace = false;
  bool checkOnly = false;
  bool links = false;  // links to listed files: the run goes one after another
  int cancelAfter = -1;
  bool intoSourceFolder = false;  // the destination is a folder of the sources, some of them in its way
  bool automatic = false;         // the code page found for each file, 1252 when none is
};

struct RunRecord {
  std::string events, listing, counts, error;
};

// The case run on a fresh tree below `root` with `jobs` threads; the root's name is taken out
// of what the sink got, so that runs in two roots compare.
RunRecord RunCase(const Case& c, const std::string& root, unsigned jobs) {
  WriteMixedTree(root + "/src", c.automatic);
  if (c.links) {
    EXPECT_EQ(symlink("legacy0.txt", (root + "/src/legacy-link.txt").c_str()), 0);
    EXPECT_EQ(symlink("../a/utf8-1.txt", (root + "/src/d/utf8-link.txt").c_str()), 0);
  }
  RunSettings settings;
  settings.Patterns = c.links ? u"*.txt;legacy0.txt" : u"*.txt";
  settings.SourceRoot = U(root + "/src");
  settings.DestRoot = U(c.inPlace ? root + "/src" : c.intoSourceFolder ? root + "/src/a" : root + "/out");
  settings.Subdirectories = true;
  settings.DirectionIndex = c.fromUnicode ? 1 : 0;
  settings.CodePage = codeshift::CodePageChoice{1252, u"1252"};
  if (c.automatic) {
    settings.CodePage = codeshift::CodePageChoice{codeshift::AutomaticCodePage, u"Automatic"};
    settings.CodePageDetectors = codeshift::AutomaticPageDetectors();
    settings.FallbackCodePage = 1252;
  }
  settings.KeepGoing = c.keepGoing;
  settings.CheckOnly = c.checkOnly;
  settings.Jobs = jobs;
  EventSink sink;
  sink.cancelAfterFiles = c.cancelAfter;
  RunRecord run;
  try {
    const codeshift::RunResult r = RunConversion(settings, sink);
    run.counts = std::to_string(int(r.Outcome)) + " " + std::to_string(r.Converted) + " " + std::to_string(r.Failed) +
                 " " + std::to_string(r.Skipped) + " " + std::to_string(r.NotText) + " " +
                 std::to_string(r.WithReplacements) + " " + std::to_string(r.FailedFiles.size());
  } catch (const std::exception& e) {
    run.error = e.what();
  }
  for (const std::string& e : sink.events) run.events += e + "\n";
  for (size_t at; (at = run.events.find(root)) != std::string::npos;) run.events.replace(at, root.size(), "ROOT");
  for (size_t at; (at = run.error.find(root)) != std::string::npos;) run.error.replace(at, root.size(), "ROOT");
  run.listing = Listing(root);
  return run;
}

TEST(ParallelRun, SameLogFilesAndCountsAsOneFileAfterAnother) {
  const Case cases[] = {
      {"to Unicode, keep going"},
      {"to Unicode, the failing file ends the run", false, false},
      {"from Unicode, replaced characters, keep going", true},
      {"from Unicode, the failing file ends the run", true, false},
      {"in place", false, true, true},
      {"check", false, true, false, true},
      {"links in place", false, true, true, false, true},
      {"cancelled after 30 files", false, true, false, false, false, 30},
      {"cancelled in place after 50 files", false, true, true, false, false, 50},
      {"into a folder of the sources", false, true, false, false, false, -1, true},
      {"links into a new destination", false, true, false, false, true},
      {"automatic code page", false, true, false, false, false, -1, false, true},
      {"automatic code page, cancelled after 40 files", false, true, false, false, false, 40, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    const RunRecord one = RunCase(c, tmp.file("one"), 1);
    const RunRecord four = RunCase(c, tmp.file("all"), 4);
    EXPECT_EQ(four.events, one.events);
    EXPECT_EQ(four.counts, one.counts);
    EXPECT_EQ(four.error, one.error);
    EXPECT_TRUE(four.listing == one.listing) << "the files on disk differ";
    // The cases do what they are there for.
    if (c.keepGoing && c.cancelAfter < 0) {
      EXPECT_NE(one.events.find(c.checkOnly ? "Would fail" : "Error: "), std::string::npos);
    }
    if (c.cancelAfter >= 0) {
      EXPECT_NE(one.events.find("Run cancelled"), std::string::npos);
    }
    if (!c.keepGoing) {
      EXPECT_NE(one.error, "");
    }
    if (c.links && c.inPlace) {
      EXPECT_NE(one.events.find("Already converted in this run"), std::string::npos);
    }
    if (c.intoSourceFolder) {
      EXPECT_NE(one.events.find("is a source file of this run - not replaced"), std::string::npos);
    }
    if (c.automatic && c.cancelAfter < 0) {
      for (const char* line : {"Code page found: ANSI - Latin I - (1252)", "Code page found: ANSI - Cyrillic - (1251)",
                               "Code page found: ANSI - Central Europe - (1250)", "Code page not found - read as"})
        EXPECT_NE(one.events.find(line), std::string::npos) << line;
    }
  }
}

}  // namespace
