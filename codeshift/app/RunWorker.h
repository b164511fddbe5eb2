// A conversion run on a thread of its own: the engine works off the GUI thread, its log
// lines, status texts and progress reach the window in batches, and its questions and error
// boxes are answered on the GUI thread while the run waits.
#pragma once

#include "codeshift/engine/ConversionRun.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QEventLoop;
class QThread;
class QTimer;

namespace codeshift {

/// What a run reported since the last delivery, applied in this order: clear the log, add
/// the lines, show the latest status and progress.
struct TRunBatch {
  bool clearLog = false;
  QStringList lines;
  std::optional<QString> status;
  std::optional<RunProgress> progress;
  bool empty() const { return !clearLog && lines.isEmpty() && !status && !progress; }
};

/// What the window does for a run; every function is called on the GUI thread.
struct TRunHandlers {
  std::function<void(TRunBatch&&)> deliver;
  std::function<bool(const QString& message)> askYesNo;
  std::function<void(const QString& message)> showError;
  /// The run has ended: its result, or the error that ended it.
  std::function<void(const RunResult& result, std::exception_ptr error)> finished;
};

class TRunWorker : public QObject {
  Q_OBJECT

 public:
  /// How often the collected reports are handed to the window.
  static constexpr int DeliveryIntervalMs = 50;

  /// Lives on the GUI thread; `parent` is the window.
  TRunWorker(RunSettings settings, TRunHandlers handlers, QObject* parent);
  /// Cancels a run still going and waits for it (its questions are no longer shown).
  ~TRunWorker() override;

  /// Starts the run thread.
  void start();
  /// Asks the run to stop before the next file or block; the file in progress is discarded.
  void cancel() { cancel_.store(true); }
  bool cancelRequested() const { return cancel_.load(); }
  /// True from start() until the finished handler has run.
  bool running() const { return running_; }
  /// Waits until the run has ended, letting the GUI thread answer the run's questions
  /// meanwhile (user input is held back).
  void wait();

 private:
  class Sink;
  // GUI thread.
  void deliverPending();
  void threadFinished();
  // Any thread.
  TRunBatch takeBatch();

  RunSettings settings_;
  TRunHandlers handlers_;
  std::atomic<bool> cancel_{false};
  bool running_ = false;
  bool quiet_ = false;  // being torn down: nothing more is shown or asked
  QEventLoop* waitLoop_ = nullptr;
  QThread* thread_ = nullptr;
  QTimer* timer_ = nullptr;
  std::unique_ptr<Sink> sink_;
  RunResult result_;
  std::exception_ptr error_;

  std::mutex mutex_;  // guards batch_
  TRunBatch batch_;
};

}  // namespace codeshift
