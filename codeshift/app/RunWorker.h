// A conversion run on a thread of its own: the engine works off the GUI thread, its log
// lines, status texts and progress reach the window in batches, and its questions and error
// boxes are answered on the GUI thread while the run waits.
#pragma once

#include "codeshift/engine/ConversionRun.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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
  /// The work done on the run thread, reporting to the sink it is given.
  using TRun = std::function<RunResult(RunSink& sink)>;

  /// How often the collected reports are handed to the window.
  static constexpr int DeliveryIntervalMs = 50;

  /// Lives on the GUI thread; `parent` is the window. Runs the conversion of `settings`;
  /// when its destination is missing and no file matches, the run ends at once with "No
  /// matching files found!", without asking to create the destination.
  TRunWorker(RunSettings settings, TRunHandlers handlers, QObject* parent);
  TRunWorker(TRun run, TRunHandlers handlers, QObject* parent);
  /// Cancels a run still going and waits for its thread; no handler is called any more.
  /// The GUI thread runs no events meanwhile: the run never waits for it once cancelled.
  ~TRunWorker() override;

  /// Starts the run thread.
  void start();
  /// Asks the run to stop before the next file or block; the file in progress is discarded.
  /// A question the run waits for counts as No (an error box as seen) and is not shown if it
  /// has not been yet; later ones are not asked. The run thread's interruption is requested
  /// too, for code on it that does not see the sink.
  void cancel();
  bool cancelRequested() const;
  /// True from start() until the finished handler has run.
  bool running() const { return running_; }

 private:
  class Sink;
  struct Gate;
  // GUI thread.
  void deliverPending();
  void threadFinished();
  // Any thread.
  TRunBatch takeBatch();

  TRun run_;
  TRunHandlers handlers_;
  // Shared with the questions on their way to the GUI thread, which may outlive the worker.
  std::shared_ptr<Gate> gate_;
  bool running_ = false;
  QThread* thread_ = nullptr;
  QTimer* timer_ = nullptr;
  std::unique_ptr<Sink> sink_;
  RunResult result_;
  std::exception_ptr error_;

  std::mutex mutex_;  // guards batch_, and result_ and error_ as the run thread leaves them
  TRunBatch batch_;
};

}  // namespace codeshift
