// Conversion runs through the Convert button: the log and files the engine gives, the
// destination question, errors, Cancel (button or Escape) and closing during a run.
#include "WindowTestSupport.h"
#include "fs/DirListing.h"
#include "fs/FileSystemCalls.h"

#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace codeshift::testing {
namespace {

namespace stdfs = std::filesystem;

// Records what a run reports, to compare the window's log with the engine's own.
class RecordingSink : public RunSink {
 public:
  QStringList lines;
  QString status;
  void ClearLog() override { lines.clear(); }
  void AddLogLine(const std::u16string& line) override { lines << QString::fromStdU16String(line); }
  void SetStatus(const std::u16string& text) override { status = QString::fromStdU16String(text); }
  bool AskYesNo(const std::u16string&) override { return true; }
  void ShowError(const std::u16string&) override {}
  void ProcessEvents() override {}
};

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> names;
  if (!stdfs::exists(dir)) return names;
  for (const auto& entry : stdfs::recursive_directory_iterator(dir))
    names.push_back(stdfs::relative(entry.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

class RunTest : public WindowTest {
 protected:
  // Fills the inputs for a run over data/src into data/out.
  void prepare(const QString& patterns, bool subdirs = true) {
    open();
    ctl.edSourceDir->setEditText(Q(data.file("src/")));
    ctl.edTxtFile->setEditText(patterns);
    ctl.edDestDir->setEditText(Q(data.file("out")));
    ctl.cbSubdir->setChecked(subdirs);
    selectCodePage(1252);
  }

  testsupport::TempDir data;
};

TEST_F(RunTest, WholeRunGivesTheEnginesLogAndFiles) {
  data.write("src/a.txt", "caf\xe9\r\nna\xefve");
  data.write("src/sub/b.txt", "\x80 euro\n");
  data.write("src/c.csv", "not matched");
  prepare(u"*.txt"_qs);
  click(ctl.bbConvert);
  waitForRun();

  // The engine's own run over the same sources, for the expected log and files.
  RunSettings settings;
  settings.Patterns = u"*.txt";
  settings.SourceRoot = U(Q(data.file("src/")));
  settings.DestRoot = U(Q(data.file("expected")));
  settings.Subdirectories = true;
  settings.CodePage = CodePageChoice{1252, U(ctl.cbCodePage->currentText())};
  RecordingSink engine;
  RunConversion(settings, engine);

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, ui::mtConfirmation);
  EXPECT_EQ(messages[0].title, form->windowTitle());
  EXPECT_EQ(messages[0].message,
            u"Destination directory: \r\n "_qs + Q(data.file("out")) + u" \r\ndoes not exist - Create?"_qs);
  EXPECT_EQ(log(), engine.lines);
  EXPECT_EQ(log().size(), 5);
  EXPECT_EQ(ctl.laStatus->text(), u"2 files converted!"_qs);
  EXPECT_EQ(engine.status, u"2 files converted!"_qs);
  EXPECT_EQ(FilesBelow(data.file("out")), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
  EXPECT_EQ(data.read("out/a.txt"), data.read("expected/a.txt"));
  EXPECT_EQ(data.read("out/sub/b.txt"), data.read("expected/sub/b.txt"));
  EXPECT_EQ(data.read("out/a.txt"),
            "\xef\xbb\xbf"
            "caf\xc3\xa9\r\nna\xc3\xafve\r\n");
  EXPECT_TRUE(errors().isEmpty());

  // The window is ready for the next run; the progress bar is gone with the run, and the
  // status has its room.
  EXPECT_EQ(ctl.bbConvert->text(), u"&Convert"_qs);
  EXPECT_TRUE(ctl.bbConvert->isEnabled());
  EXPECT_TRUE(ctl.paFiles->isEnabled());
  EXPECT_TRUE(ctl.rgDirection->isEnabled());
  EXPECT_FALSE(ctl.pbProgress->isVisible());
  EXPECT_GE(ctl.laStatus->geometry().bottom(), ctl.pbProgress->geometry().bottom());
}

// A run that cannot do anything says why, and creates nothing: no patterns, patterns that
// match no file (told before the destination is offered), a destination that cannot be made.
TEST_F(RunTest, RunsThatCannotDoAnythingSaySoAndCreateNothing) {
  data.write("src/a.txt", "a");
  data.write("file", "a file where a folder would be made");
  prepare(QString());
  ctl.lbLog->addItem(u"earlier"_qs);
  for (const QString& none : {QString(), u" ; ;"_qs}) {
    ctl.edTxtFile->setEditText(none);
    click(ctl.bbConvert);
    click(ctl.bbCheck);
  }
  EXPECT_FALSE(form->Running());
  ASSERT_EQ(messages.size(), 4u);
  for (const ui::MessageDialogRequest& m : messages) {
    EXPECT_EQ(m.type, ui::mtError);
    EXPECT_EQ(m.message, u"Enter the text files to convert: file names or masks such as *.txt, separated by \";\"."_qs);
  }
  EXPECT_TRUE(ctl.edTxtFile->hasFocus());
  EXPECT_EQ(log(), QStringList{u"earlier"_qs});

  messages.clear();
  ctl.edTxtFile->setEditText(u"*.none;*.csv"_qs);
  click(ctl.bbConvert);
  waitForRun();
  EXPECT_TRUE(messages.empty());  // not asked to create the destination
  EXPECT_EQ(ctl.laStatus->text(), u"No matching files found!"_qs);
  EXPECT_FALSE(stdfs::exists(data.file("out")));

  ctl.edTxtFile->setEditText(u"*.txt"_qs);
  answer = [](const ui::MessageDialogRequest&) { return ui::mrNo; };
  click(ctl.bbConvert);
  waitForRun();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, ui::mtConfirmation);
  EXPECT_FALSE(stdfs::exists(data.file("out")));
  EXPECT_FALSE(ctl.pbProgress->isVisible());  // no "0 / 0" of a run that never started

  // Its parent is a file: the folder cannot be made, and the user learns which and why.
  messages.clear();
  answer = nullptr;
  ctl.edDestDir->setEditText(Q(data.file("file/out")));
  click(ctl.bbConvert);
  waitForRun();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].type, ui::mtError);
  EXPECT_EQ(messages[1].title, form->windowTitle());
  EXPECT_EQ(messages[1].message,
            u"Cannot create the destination directory:\r\n"_qs + Q(data.file("file/out")) + u"\r\nNot a directory"_qs);
  EXPECT_TRUE(errors().isEmpty());
}

TEST_F(RunTest, ErrorEndingTheRunIsShownAndKeepsTheFailingFilesStatus) {
  data.write("src/a.txt", "fine\n");
  data.write("src/b.txt", "bad \xc3( utf-8\n");
  prepare(u"*.txt"_qs);
  select(ctl.rgDirection, 1);  // from Unicode: UTF-8 input is decoded strictly
  click(ctl.bbConvert);
  waitForRun();
  EXPECT_EQ(errors(), QStringList{u"No mapping for the Unicode character exists in the target multi-byte code page"
                                  u" (byte offset 4, line 1, column 5)"_qs})
      << errors().join(u'|').toStdString();
  EXPECT_EQ(desktop.errorBoxes.at(0).title, u"Codeshift"_qs);
  EXPECT_TRUE(ctl.laStatus->text().startsWith(u"File: "_qs)) << ctl.laStatus->text().toStdString();
  EXPECT_TRUE(ctl.laStatus->text().endsWith(u"b.txt"_qs)) << ctl.laStatus->text().toStdString();
  EXPECT_EQ(FilesBelow(data.file("out")), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(ctl.bbConvert->isEnabled());
  EXPECT_EQ(ctl.bbConvert->text(), u"&Convert"_qs);
  EXPECT_TRUE(ctl.paFiles->isEnabled());
}

enum class Stop { None, Button, Escape };
struct CancelCase {
  const char* name;
  Stop stop;
};

class CancelTest : public RunTest, public ::testing::WithParamInterface<CancelCase> {};

// b.txt is a link to nothing: the run reports it with an error box and waits there, which
// is where the test stops it, between a.txt (converted) and c.txt.
TEST_P(CancelTest, StoppingBetweenFilesKeepsEarlierFilesAndLeavesNoTemporaryFile) {
  const CancelCase& c = GetParam();
  data.write("src/a.txt", "a\n");
  data.write("src/c.txt", "c\n");
  ASSERT_EQ(symlink(data.file("src/gone").c_str(), data.file("src/b.txt").c_str()), 0);
  prepare(u"*.txt"_qs, false);
  stdfs::create_directory(data.file("out"));
  QString buttonDuringRun, barDuringRun;
  bool inputsDisabled = false, statusAboveBar = false;
  answer = [&](const ui::MessageDialogRequest& request) {
    buttonDuringRun = ctl.bbConvert->text();
    barDuringRun = ctl.pbProgress->isVisible() ? ctl.pbProgress->format() : u"(hidden)"_qs;
    statusAboveBar = ctl.laStatus->geometry().bottom() < ctl.pbProgress->geometry().top();
    inputsDisabled = !ctl.paFiles->isEnabled() && !ctl.rgFormat->isEnabled();
    if (c.stop == Stop::Button) click(ctl.bbConvert);
    if (c.stop == Stop::Escape) QTest::keyClick(form.get(), Qt::Key_Escape);
    return (request.buttons & ui::mbYes) ? ui::mrYes : ui::mrOk;
  };
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  click(ctl.bbConvert);
  waitForRun();

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, ui::mtError);
  EXPECT_EQ(messages[0].title, form->windowTitle());
  EXPECT_EQ(messages[0].message,
            u"Error converting:\r\n"_qs + Q(data.file("src/b.txt")) + u"\r\nNo such file or directory"_qs);
  EXPECT_EQ(buttonDuringRun, u"&Cancel"_qs);
  EXPECT_TRUE(inputsDisabled);
  if (c.stop == Stop::None) {
    EXPECT_EQ(ctl.laStatus->text(), u"2 files converted!"_qs);
    EXPECT_EQ(FilesBelow(data.file("out")), (std::vector<std::string>{"a.txt", "c.txt"}));
  } else {
    EXPECT_EQ(ctl.laStatus->text(), u"Run cancelled - 1 files converted."_qs);
    EXPECT_EQ(FilesBelow(data.file("out")), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(ctl.bbConvert->hasFocus());  // back on Convert after Cancel
  }
  // During the run the bar showed below the status; it does not keep the cancelled run's figures.
  EXPECT_EQ(barDuringRun, u"1 / 3"_qs);
  EXPECT_TRUE(statusAboveBar);
  EXPECT_FALSE(ctl.pbProgress->isVisible());
  EXPECT_EQ(ctl.pbProgress->value(), 0);
  EXPECT_TRUE(ctl.pbProgress->format().isEmpty());
  EXPECT_EQ(data.read("out/a.txt"),
            "\xef\xbb\xbf"
            "a\r\n");
  EXPECT_EQ(ctl.bbConvert->text(), u"&Convert"_qs);
  EXPECT_TRUE(ctl.bbConvert->isEnabled());
  EXPECT_TRUE(ctl.paFiles->isEnabled());
  EXPECT_TRUE(errors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelTest,
                         ::testing::Values(CancelCase{"RunsToTheEnd", Stop::None},
                                           CancelCase{"CancelButton", Stop::Button},
                                           CancelCase{"Escape", Stop::Escape}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads of big.txt after its first block wait while the gate is closed, so that a test can
// act while the file is half read.
struct ReadGate {
  static inline std::atomic<bool> closed{false};
  static inline std::atomic<int> fd{-1};
  static inline std::atomic<int> reads{0};
  static inline std::atomic<bool> waiting{false};
  static int Open(const char* path, int flags, mode_t mode) {
    const int result = fs::RealFileSystemCalls().open(path, flags, mode);
    if (std::string_view(path).ends_with("src/big.txt")) fd = result;
    return result;
  }
  // A run reads its sources from handles of their folders. Only the first open is the
  // source's: the writer then opens the file it replaces for its attributes.
  static int OpenAt(int dir, const char* path, int flags, mode_t mode) {
    const int result = fs::RealFileSystemCalls().openat(dir, path, flags, mode);
    if (std::string_view(path) == "big.txt" && (flags & O_PATH) == 0 && (flags & O_ACCMODE) == O_RDONLY &&
        fd.load() < 0)
      fd = result;
    return result;
  }
  static ssize_t Read(int file, void* buffer, size_t count) {
    if (file == fd.load() && ++reads > 1) {
      waiting = true;
      while (closed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      waiting = false;
    }
    return fs::RealFileSystemCalls().read(file, buffer, count);
  }
};

TEST_F(RunTest, CancelWithinAFileDiscardsItKeepingEarlierFilesAndItsOldDestination) {
  data.write("src/a.txt", "a\n");
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i) + "\n";  // several blocks
  data.write("src/big.txt", big);
  data.write("out/big.txt", "before");
  prepare(u"*.txt"_qs, false);
  fs::FileSystemCallsGuard guard;
  fs::FileSystem().open = ReadGate::Open;
  fs::FileSystem().openat = ReadGate::OpenAt;
  fs::FileSystem().read = ReadGate::Read;
  ReadGate::fd = -1;
  ReadGate::reads = 0;
  ReadGate::closed = true;
  // The gate is opened however the test ends, so that the run thread can finish.
  const std::unique_ptr<void, void (*)(void*)> opener(reinterpret_cast<void*>(1),
                                                      [](void*) { ReadGate::closed = false; });
  click(ctl.bbConvert);
  ASSERT_TRUE(QTest::qWaitFor([] { return ReadGate::waiting.load(); }, 10000));
  // The first block's bytes show beside the files done.
  ASSERT_TRUE(QTest::qWaitFor([this] { return ctl.pbProgress->format().contains(u'%'); }, 10000))
      << ctl.pbProgress->format().toStdString();
  EXPECT_TRUE(ctl.pbProgress->format().startsWith(u"1 / 2 ("_qs)) << ctl.pbProgress->format().toStdString();
  EXPECT_GT(ctl.pbProgress->value(), 100);  // a.txt and part of big.txt
  click(ctl.bbConvert);                     // Cancel while big.txt is half read
  ReadGate::closed = false;
  waitForRun();

  EXPECT_EQ(ctl.laStatus->text(), u"Run cancelled - 1 files converted."_qs);
  EXPECT_EQ(FilesBelow(data.file("out")), (std::vector<std::string>{"a.txt", "big.txt"}));
  EXPECT_EQ(data.read("out/big.txt"), "before");
  EXPECT_EQ(data.read("out/a.txt"),
            "\xef\xbb\xbf"
            "a\r\n");
  EXPECT_TRUE(errors().isEmpty()) << errors().join(u'|').toStdString();
  EXPECT_EQ(ctl.bbConvert->text(), u"&Convert"_qs);
}

TEST_F(RunTest, ClosingDuringARunAsksCancelsWaitsThenSavesAndCloses) {
  data.write("src/a.txt", "a\n");
  data.write("src/c.txt", "c\n");
  ASSERT_EQ(symlink(data.file("src/gone").c_str(), data.file("src/b.txt").c_str()), 0);
  prepare(u"*.txt"_qs, false);
  stdfs::create_directory(data.file("out"));
  bool configBeforeRunEnded = true;
  answer = [&](const ui::MessageDialogRequest& request) {
    if (request.type == ui::mtError) {
      form->close();  // while the run waits for this box
      configBeforeRunEnded = iniInt(u"Mode") != -999;
      EXPECT_TRUE(form->isVisible());
      return ui::mrOk;
    }
    return ui::mrYes;  // cancel and quit
  };
  click(ctl.bbConvert);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 20000));
  EXPECT_FALSE(form->Running());

  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].type, ui::mtConfirmation);
  EXPECT_EQ(messages[1].title, form->windowTitle());
  EXPECT_EQ(messages[1].message, u"A conversion is running. Cancel it and quit?"_qs);
  EXPECT_FALSE(configBeforeRunEnded);
  EXPECT_EQ(iniInt(u"Mode"), 0);
  EXPECT_EQ(ctl.laStatus->text(), u"Run cancelled - 1 files converted."_qs);
  EXPECT_EQ(FilesBelow(data.file("out")), std::vector<std::string>{"a.txt"});
}

TEST_F(RunTest, ClosingDuringARunAnsweredNoLetsTheRunFinish) {
  data.write("src/a.txt", "a\n");
  data.write("src/c.txt", "c\n");
  ASSERT_EQ(symlink(data.file("src/gone").c_str(), data.file("src/b.txt").c_str()), 0);
  prepare(u"*.txt"_qs, false);
  stdfs::create_directory(data.file("out"));
  answer = [&](const ui::MessageDialogRequest& request) {
    if (request.type == ui::mtError) {
      form->close();
      return ui::mrOk;
    }
    return ui::mrNo;
  };
  click(ctl.bbConvert);
  waitForRun();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(ctl.laStatus->text(), u"2 files converted!"_qs);
  EXPECT_EQ(iniInt(u"Mode"), -999);  // not closed: nothing written
}

// Reads of one source wait until the run thread is asked to stop, so that the window can be
// destroyed while that file is half read.
struct HoldUntilStopped {
  static inline std::atomic<int> fd{-1};
  static inline std::atomic<bool> holding{false};
  static int Open(const char* path, int flags, mode_t mode) {
    const int result = fs::RealFileSystemCalls().open(path, flags, mode);
    if (std::string_view(path).ends_with("src/f050.txt")) fd = result;
    return result;
  }
  // A run reads its sources from handles of their folders.
  static int OpenAt(int dir, const char* path, int flags, mode_t mode) {
    const int result = fs::RealFileSystemCalls().openat(dir, path, flags, mode);
    if (std::string_view(path) == "f050.txt" && (flags & O_PATH) == 0 && (flags & O_ACCMODE) == O_RDONLY) fd = result;
    return result;
  }
  static ssize_t Read(int file, void* buffer, size_t count) {
    if (file == fd.load()) {
      holding = true;
      // Bounded, so that a window that does not stop its run fails the test instead of hanging.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!QThread::currentThread()->isInterruptionRequested() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return fs::RealFileSystemCalls().read(file, buffer, count);
  }
};

TEST_F(RunTest, DestroyingTheWindowDuringARunStopsItInTheFileInProgress) {
  std::vector<std::string> before;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "f" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".txt";
    if (i < 50) before.push_back(name);
    data.write("src/" + name, i == 50 ? std::string(1 << 20, 'x') : std::string(4000, 'x'));  // f050: several blocks
  }
  // One file after another: on several threads a worker may hold f050 while the run's turn
  // is still at an earlier file, and the files kept would depend on timing.
  writeIni("[Config]\nJobs=1\n");
  prepare(u"*.txt"_qs, false);
  stdfs::create_directory(data.file("out"));
  fs::FileSystemCallsGuard guard;
  fs::FileSystem().open = HoldUntilStopped::Open;
  fs::FileSystem().openat = HoldUntilStopped::OpenAt;
  fs::FileSystem().read = HoldUntilStopped::Read;
  HoldUntilStopped::fd = -1;
  HoldUntilStopped::holding = false;
  click(ctl.bbConvert);
  ASSERT_TRUE(QTest::qWaitFor([] { return HoldUntilStopped::holding.load(); }, 10000));
  form.reset();  // cancels and joins the run: must neither hang nor crash
  // The files before the held one keep their conversion; the held one is discarded after its
  // first block and no later file is started. No temporary file is left.
  EXPECT_EQ(FilesBelow(data.file("out")), before);
}

}  // namespace
}  // namespace codeshift::testing
