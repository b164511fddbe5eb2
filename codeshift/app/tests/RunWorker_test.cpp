// The run thread on its own: reports arrive in batches and in order, questions are answered
// on the GUI thread after what was reported before them, and a cancel before the first file
// converts nothing.
#include "codeshift/app/RunWorker.h"

#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace codeshift::testing {
namespace {

struct Recorded {
  int deliveries = 0;
  QStringList lines;
  QString status;
  RunProgress progress;
  std::optional<RunResult> result;
  bool error = false;
  bool askedOnGuiThread = false;
  int linesBeforeQuestion = -1;
};

class RunWorkerTest : public ::testing::Test {
 protected:
  std::unique_ptr<TRunWorker> start(RunSettings settings, bool cancelFirst = false) {
    TRunHandlers handlers;
    handlers.deliver = [this](TRunBatch&& batch) {
      ++seen.deliveries;
      if (batch.clearLog) seen.lines.clear();
      seen.lines += batch.lines;
      if (batch.status) seen.status = *batch.status;
      if (batch.progress) seen.progress = *batch.progress;
    };
    handlers.askYesNo = [this](const QString&) {
      seen.askedOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      seen.linesBeforeQuestion = static_cast<int>(seen.lines.size());
      return true;
    };
    handlers.showError = [](const QString&) {};
    handlers.finished = [this](const RunResult& result, std::exception_ptr error) {
      seen.result = result;
      seen.error = error != nullptr;
    };
    auto worker = std::make_unique<TRunWorker>(std::move(settings), std::move(handlers), nullptr);
    if (cancelFirst) worker->cancel();
    worker->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !worker->running(); }, 60000));
    return worker;
  }

  RunSettings settingsFor(const std::string& source, const std::string& dest) {
    RunSettings settings;
    settings.Patterns = u"*.txt";
    settings.SourceRoot = QString::fromStdString(source).toStdU16String();
    settings.DestRoot = QString::fromStdString(dest).toStdU16String();
    settings.CodePage = CodePageChoice{1252, u"ANSI - Latin I - (1252)"};
    return settings;
  }

  testsupport::TempDir data;
  Recorded seen;
};

TEST_F(RunWorkerTest, ManyFilesArriveInFewBatchesInTheirOrder) {
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) data.write("src/f" + std::to_string(1000 + i) + ".txt", "text\n");
  start(settingsFor(data.file("src"), data.file("out")));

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
  // Delivered in batches, not once per report.
  EXPECT_LT(seen.deliveries, kFiles / 2);
  // The destination question was asked on the GUI thread, before anything was logged.
  EXPECT_TRUE(seen.askedOnGuiThread);
  EXPECT_EQ(seen.linesBeforeQuestion, 0);
}

TEST_F(RunWorkerTest, CancelBeforeTheFirstFileConvertsNothing) {
  data.write("src/a.txt", "a\n");
  data.write("out/keep.txt", "k");
  start(settingsFor(data.file("src"), data.file("out")), true);
  ASSERT_TRUE(seen.result.has_value());
  EXPECT_EQ(seen.result->Outcome, RunOutcome::Cancelled);
  EXPECT_EQ(seen.result->Converted, 0u);
  EXPECT_EQ(seen.status, u"Run cancelled - 0 files converted."_qs);
  EXPECT_FALSE(data.exists("out/a.txt"));
  EXPECT_TRUE(data.exists("out/keep.txt"));
}

TEST_F(RunWorkerTest, AnErrorEndingTheRunReachesTheFinishedHandler) {
  data.write("src/a.txt", "a\n");
  RunSettings settings = settingsFor(data.file("src"), data.file("out"));
  settings.Patterns = u"sub/*.txt";  // a pattern with a directory part is refused
  start(settings);
  ASSERT_TRUE(seen.result.has_value());
  EXPECT_TRUE(seen.error);
  EXPECT_FALSE(data.exists("out"));
}

}  // namespace
}  // namespace codeshift::testing
