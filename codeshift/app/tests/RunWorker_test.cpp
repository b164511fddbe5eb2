// The run thread on its own: reports arrive in batches and in order, questions are answered
// on the GUI thread after what was reported before them, a cancel wakes a run waiting for an
// answer, and neither a cancel nor the worker's destruction waits for the GUI thread.
#include "codeshift/app/RunWorker.h"

#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace codeshift::testing {
namespace {

// Set once by one thread, waited for by another. The bound only keeps a broken worker from
// hanging the suite; no test relies on how long anything takes.
class Flag {
 public:
  // The flag is written under the lock, but notify_all runs after the lock is released, so a woken
  // waiter does not block again on the mutex.
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets a wait that starts after set() return true at once. It returns false only
    // when the 60 s bound passes, and tests turn that into a failed assertion rather than a hang.
    return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return set_; });
  }
  bool isSet() {
    std::lock_guard lock(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// This is what the handlers saw. It is written only by the handlers and read by the test body once
// the run has ended or while it is blocked.
struct Recorded {
  int deliveries = 0;
  QStringList lines;
  QString status;
  RunProgress progress;
  std::optional<RunResult> result;
  bool error = false;
  int questions = 0;
  int errorBoxes = 0;
  bool askedOnGuiThread = false;
  QStringList linesBeforeQuestion;
};

// This requires a QCoreApplication instance, since it compares against the thread that owns the
// application object.
bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

class RunWorkerTest : public ::testing::Test {
 protected:
  // One overload runs a given callable against a RunSink, and the other runs the engine over
  // RunSettings. Both wire in the same recording handlers.
  std::unique_ptr<TRunWorker> make(TRunWorker::TRun run) {
    return std::make_unique<TRunWorker>(std::move(run), handlers(), nullptr);
  }
  std::unique_ptr<TRunWorker> make(RunSettings settings) {
    return std::make_unique<TRunWorker>(std::move(settings), handlers(), nullptr);
  }
  void finish(TRunWorker& worker) {
    // qWaitFor processes events while it polls. That lets queued deliveries and the finished
    // handler run on this thread before the test reads `seen`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.running(); }, 60000));
  }

  TRunHandlers handlers() {
    TRunHandlers handlers;
    // The handler applies a batch the way a log view would. clearLog empties the earlier lines
    // first, lines are appended, and status and progress change only when the batch carries them.
    handlers.deliver = [this](TRunBatch&& batch) {
      ++seen.deliveries;
      if (batch.clearLog) seen.lines.clear();
      seen.lines += batch.lines;
      if (batch.status) seen.status = *batch.status;
      if (batch.progress) seen.progress = *batch.progress;
      if (onDeliver) onDeliver();
    };
    handlers.askYesNo = [this](const QString&) {
      ++seen.questions;
      seen.askedOnGuiThread = OnGuiThread();
      // A snapshot of the log at the moment of the question. Tests use it to check that everything
      // reported earlier was delivered first.
      seen.linesBeforeQuestion = seen.lines;
      // With no `answer` set, questions get Yes.
      return answer ? answer() : true;
    };
    handlers.showError = [this](const QString&) {
      ++seen.errorBoxes;
      // For error boxes only the side effect of `answer` matters; its result is ignored.
      if (answer) answer();
    };
    handlers.finished = [this](const RunResult& result, std::exception_ptr error) {
      seen.result = result;
      seen.error = error != nullptr;
    };
    return handlers;
  }

  RunSettings settingsFor(const std::string& source, const std::string& dest) {
    RunSettings settings;
    settings.Patterns = u"*.txt";
    settings.SourceRoot = QString::fromStdString(source).toStdU16String();
    settings.DestRoot = QString::fromStdString(dest).toStdU16String();
    // This label becomes the source side of the log's first line checked below.
    settings.CodePage = CodePageChoice{1252, u"ANSI - Latin I - (1252)"};
    return settings;
  }

  testsupport::TempDir data;
  Recorded seen;
  std::function<bool()> answer;  // the questions' and error boxes' handler; Yes without
  std::function<void()> onDeliver;
};

TEST_F(RunWorkerTest, TheEnginesReportsArriveInTheirOrder) {
  constexpr int kFiles = 400;
  // The numbers 1000 to 1399 all have four digits, so name order matches number order. The file at
  // index i is f(1000+i).
  for (int i = 0; i < kFiles; ++i) data.write("src/f" + std::to_string(1000 + i) + ".txt", "text\n");
  auto worker = make(settingsFor(data.file("src"), data.file("out")));
  worker->start();
  finish(*worker);

  ASSERT_TRUE(seen.result.has_value());
  EXPECT_FALSE(seen.error);
  EXPECT_EQ(seen.result->Outcome, RunOutcome::Completed);
  EXPECT_EQ(seen.result->Converted, static_cast<unsigned>(kFiles));
  ASSERT_EQ(seen.lines.size(), 1 + 2 * kFiles);
  EXPECT_EQ(seen.lines.front(), u"Convert from: ANSI - Latin I - (1252) to: Unicode - UTF-8 (Linux)"_qs);
  for (int i = 0; i < kFiles; ++i)
    EXPECT_TRUE(seen.lines[1 + 2 * i].endsWith(u"/f"_qs + QString::number(1000 + i) + u".txt"_qs)) << i;
  EXPECT_EQ(seen.status, u"400 files converted!"_qs);
  EXPECT_EQ(seen.progress.FilesDone, static_cast<unsigned>(kFiles));
  EXPECT_EQ(seen.progress.FilesTotal, static_cast<unsigned>(kFiles));
  // The destination question was asked on the GUI thread, before anything was logged.
  EXPECT_EQ(seen.questions, 1);
  EXPECT_TRUE(seen.askedOnGuiThread);
  // The question about creating the destination comes before the header line, so the log was still
  // empty when it was asked.
  EXPECT_TRUE(seen.linesBeforeQuestion.isEmpty());
}

TEST_F(RunWorkerTest, ReportsMadeWhileTheGuiThreadIsBusyArriveAsOneBatch) {
  Flag reported;
  auto worker = make([&](RunSink& sink) {
    sink.ClearLog();
    for (int i = 0; i < 400; ++i) sink.AddLogLine(u"line " + QString::number(i).toStdU16String());
    sink.SetStatus(u"first");
    sink.SetStatus(u"last");
    sink.Progress(RunProgress{3, 7, 0, 0});
    reported.set();
    RunResult result;
    result.Outcome = RunOutcome::Completed;
    result.Converted = 400;
    return result;
  });
  // This line is already in the log before the run. The run's ClearLog must arrive in the same
  // batch, or the 400-line check below would fail.
  seen.lines << u"earlier"_qs;
  worker->start();
  ASSERT_TRUE(reported.wait());  // the GUI thread runs no events until everything is reported
  finish(*worker);

  // Everything reported while the GUI thread was blocked is merged into a single delivery. The two
  // statuses collapse to the later one, "last".
  EXPECT_EQ(seen.deliveries, 1);
  ASSERT_EQ(seen.lines.size(), 400);
  for (int i = 0; i < 400; ++i) EXPECT_EQ(seen.lines[i], u"line "_qs + QString::number(i));
  EXPECT_EQ(seen.status, u"last"_qs);
  EXPECT_EQ(seen.progress.FilesDone, 3u);
  EXPECT_EQ(seen.progress.FilesTotal, 7u);
  ASSERT_TRUE(seen.result.has_value());
  EXPECT_EQ(seen.result->Converted, 400u);
}

TEST_F(RunWorkerTest, ReportsReachTheWindowWhileTheRunGoesOn) {
  Flag shown;
  bool shownWhileRunning = false;
  onDeliver = [&] {
    // This is called after each delivery. It releases the run only once "first" has reached the
    // GUI thread.
    if (seen.lines.contains(u"first"_qs)) shown.set();
  };
  auto worker = make([&](RunSink& sink) {
    sink.AddLogLine(u"first");
    shownWhileRunning = shown.wait();  // no question, no end: only the delivery timer shows it
    sink.AddLogLine(u"second");
    return RunResult{};
  });
  worker->start();
  finish(*worker);
  EXPECT_TRUE(shownWhileRunning);
  EXPECT_EQ(seen.lines, (QStringList{u"first"_qs, u"second"_qs}));
}

struct AnswerCase {
  const char* name;
  bool yes;
};

class RunWorkerAnswerTest : public RunWorkerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RunWorkerAnswerTest, QuestionsAndErrorBoxesComeAfterWhatWasReportedBefore) {
  // The same value answers the question and is returned, then ignored, for the error box.
  answer = [] { return GetParam().yes; };
  std::optional<bool> got;
  bool errorShownBeforeReturn = false;
  auto worker = make([&](RunSink& sink) {
    sink.AddLogLine(u"before");
    got = sink.AskYesNo(u"Go on?");
    sink.AddLogLine(u"between");
    sink.ShowError(u"It failed");
    errorShownBeforeReturn = seen.errorBoxes == 1;  // the GUI thread wrote it before waking the run
    return RunResult{};
  });
  worker->start();
  finish(*worker);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, GetParam().yes);
  EXPECT_TRUE(seen.askedOnGuiThread);
  // Only "before" was delivered when the question showed; "between" came after it.
  EXPECT_EQ(seen.linesBeforeQuestion, QStringList{u"before"_qs});
  EXPECT_TRUE(errorShownBeforeReturn);
  EXPECT_EQ(seen.lines, (QStringList{u"before"_qs, u"between"_qs}));
}

INSTANTIATE_TEST_SUITE_P(Answers, RunWorkerAnswerTest,
                         ::testing::Values(AnswerCase{"Yes", true}, AnswerCase{"No", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunWorkerTest, CancelWhileAQuestionIsShownWakesTheRunWithNo) {
  Flag returned;
  bool returnedWhileShown = false;
  std::unique_ptr<TRunWorker> worker;
  // This runs on the GUI thread while the question is shown. After the cancel, the run returns
  // from AskYesNo without this answer. If it did not, `returned` would stay unset until the 60 s
  // bound.
  answer = [&] {
    worker->cancel();
    returnedWhileShown = returned.wait();  // the run does not wait for this answer any more
    return true;
  };
  std::optional<bool> got;
  bool asksAfterCancel = true;
  worker = make([&](RunSink& sink) {
    got = sink.AskYesNo(u"Go on?");
    returned.set();
    // Once cancelled, a run's questions return false without reaching the handler, and its error
    // boxes are dropped. The counts below confirm this.
    asksAfterCancel = sink.AskYesNo(u"And this?");
    sink.ShowError(u"Not shown");
    return RunResult{};
  });
  worker->start();
  finish(*worker);
  EXPECT_TRUE(returnedWhileShown);
  // The cancelled question yields No, not the true this handler returns.
  EXPECT_EQ(got, std::optional<bool>(false));
  EXPECT_FALSE(asksAfterCancel);
  EXPECT_EQ(seen.questions, 1);
  EXPECT_EQ(seen.errorBoxes, 0);
  EXPECT_TRUE(worker->cancelRequested());
}

enum class Ask { YesNo, Error };
struct PendingCase {
  const char* name;
  Ask ask;
  bool destroy;  // the worker is destroyed instead of cancelled
};

class RunWorkerPendingTest : public RunWorkerTest, public ::testing::WithParamInterface<PendingCase> {};

// The question is on its way to the GUI thread, which runs no events until the run has ended:
// the run must end without it, and the question must never show.
TEST_P(RunWorkerPendingTest, AQuestionNotYetShownIsDroppedAndTheRunEndsWithoutTheGuiThread) {
  const PendingCase& c = GetParam();
  Flag asking;
  Flag ended;
  std::optional<bool> got;
  auto worker = make([&](RunSink& sink) {
    asking.set();
    if (c.ask == Ask::YesNo)
      got = sink.AskYesNo(u"Go on?");
    else
      sink.ShowError(u"It failed");
    ended.set();
    return RunResult{};
  });
  worker->start();
  // The run has started and is about to ask, while this thread runs no events, so the question can
  // only be queued.
  ASSERT_TRUE(asking.wait());
  if (c.destroy) {
    worker.reset();  // cancels and joins; must not hang
    EXPECT_TRUE(ended.isSet());
  } else {
    worker->cancel();
    EXPECT_TRUE(ended.wait());
    finish(*worker);
    EXPECT_TRUE(seen.result.has_value());
  }
  // This runs any events still queued, such as the dropped question, so the zero counts below
  // cover them too.
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.questions, 0);
  EXPECT_EQ(seen.errorBoxes, 0);
  if (c.ask == Ask::YesNo) {
    EXPECT_EQ(got, std::optional<bool>(false));
  }
  if (c.destroy) {
    EXPECT_FALSE(seen.result.has_value());  // nothing is called after destruction
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, RunWorkerPendingTest,
                         ::testing::Values(PendingCase{"QuestionCancelled", Ask::YesNo, false},
                                           PendingCase{"ErrorBoxCancelled", Ask::Error, false},
                                           PendingCase{"QuestionDestroyed", Ask::YesNo, true},
                                           PendingCase{"ErrorBoxDestroyed", Ask::Error, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunWorkerTest, CancelBeforeTheFirstFileConvertsNothing) {
  data.write("src/a.txt", "a\n");
  data.write("out/keep.txt", "k");
  auto worker = make(settingsFor(data.file("src"), data.file("out")));
  // The cancel happens before start, so the run begins already cancelled.
  worker->cancel();
  worker->start();
  finish(*worker);
  ASSERT_TRUE(seen.result.has_value());
  EXPECT_EQ(seen.result->Outcome, RunOutcome::Cancelled);
  EXPECT_EQ(seen.result->Converted, 0u);
  EXPECT_EQ(seen.status, u"Run cancelled - 0 files converted."_qs);
  // No conversion is written, yet a file already in the destination is left in place.
  EXPECT_FALSE(data.exists("out/a.txt"));
  EXPECT_TRUE(data.exists("out/keep.txt"));
}

TEST_F(RunWorkerTest, AnErrorEndingTheRunReachesTheFinishedHandler) {
  data.write("src/a.txt", "a\n");
  RunSettings settings = settingsFor(data.file("src"), data.file("out"));
  settings.Patterns = u"sub/*.txt";  // a pattern with a directory part is refused
  auto worker = make(settings);
  worker->start();
  finish(*worker);
  ASSERT_TRUE(seen.result.has_value());
  EXPECT_TRUE(seen.error);
  // The refusal comes before the destination exists, so the folder is never created.
  EXPECT_FALSE(data.exists("out"));
}

}  // namespace
}  // namespace codeshift::testing
