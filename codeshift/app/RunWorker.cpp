// The run thread and its sink (see RunWorker.h).
#include "codeshift/app/RunWorker.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <utility>

namespace codeshift {

// Where the run thread waits for an answer from the GUI thread, and what wakes it: the answer
// or a cancel. No thread ever blocks on the other's event loop, so neither a cancel nor the
// window's destruction can deadlock with a question.
struct TRunWorker::Gate {
  std::mutex mutex;
  std::condition_variable woken;
  std::atomic<bool> cancelled{false};  // set under the mutex, so that no wake is lost
};

// Runs on the run thread. Reports are collected under the mutex and handed over by the
// GUI thread's timer, so that thousands of files do not flood the event queue; questions
// make the run wait until the GUI thread has answered them or the run is cancelled.
class TRunWorker::Sink : public RunSink {
 public:
  explicit Sink(TRunWorker& worker) : worker_(worker) {}

  void ClearLog() override {
    std::lock_guard lock(worker_.mutex_);
    worker_.batch_.clearLog = true;
    worker_.batch_.lines.clear();  // cleared anyway when the batch is applied
  }
  void AddLogLine(const std::u16string& line) override {
    QString text = QString::fromStdU16String(line);
    std::lock_guard lock(worker_.mutex_);
    worker_.batch_.lines.append(std::move(text));
  }
  void SetStatus(const std::u16string& text) override {
    QString status = QString::fromStdU16String(text);
    std::lock_guard lock(worker_.mutex_);
    worker_.batch_.status = std::move(status);
  }
  void Progress(const RunProgress& progress) override {
    std::lock_guard lock(worker_.mutex_);
    worker_.batch_.progress = progress;
  }
  bool CancelRequested() override { return worker_.cancelRequested(); }
  // The GUI thread is free while the run works: nothing to let run here.
  void ProcessEvents() override {}

  bool AskYesNo(const std::u16string& message) override {
    return Ask([handler = worker_.handlers_.askYesNo, text = QString::fromStdU16String(message)] {
             return handler(text);
           })
        .value_or(false);
  }
  void ShowError(const std::u16string& message) override {
    Ask([handler = worker_.handlers_.showError, text = QString::fromStdU16String(message)] {
      handler(text);
      return true;
    });
  }

 private:
  struct Question {
    bool answered = false;
    bool answer = false;
    bool abandoned = false;  // the run stopped waiting: not to be shown any more
  };

  // Shows what was reported so far, then asks on the GUI thread and waits for the answer;
  // nothing when the run is cancelled first. The handler is a copy: a question's dialog runs
  // events, in which the window may delete the worker, so after asking only what the question
  // owns is touched.
  template <typename AskFn>
  std::optional<bool> Ask(AskFn ask) {
    const std::shared_ptr<Gate> gate = worker_.gate_;
    if (gate->cancelled) return std::nullopt;
    const auto question = std::make_shared<Question>();
    TRunWorker* worker = &worker_;
    // Dropped unasked when the worker is destroyed before the GUI thread gets to it.
    QMetaObject::invokeMethod(
        worker,
        [worker, gate, question, ask = std::move(ask)] {
          {
            std::lock_guard lock(gate->mutex);
            if (question->abandoned || gate->cancelled) return;
          }
          worker->deliverPending();
          const bool answer = ask();
          {
            std::lock_guard lock(gate->mutex);
            question->answer = answer;
            question->answered = true;
          }
          gate->woken.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(gate->mutex);
    gate->woken.wait(lock, [&] { return question->answered || gate->cancelled; });
    if (question->answered) return question->answer;
    question->abandoned = true;
    return std::nullopt;
  }

  TRunWorker& worker_;
};

TRunWorker::TRunWorker(RunSettings settings, TRunHandlers handlers, QObject* parent)
    : TRunWorker([settings = std::move(settings)](RunSink& sink) { return RunConversion(settings, sink); },
                 std::move(handlers), parent) {}

TRunWorker::TRunWorker(TRun run, TRunHandlers handlers, QObject* parent)
    : QObject(parent), run_(std::move(run)), handlers_(std::move(handlers)), gate_(std::make_shared<Gate>()),
      sink_(std::make_unique<Sink>(*this)) {
  timer_ = new QTimer(this);
  timer_->setInterval(DeliveryIntervalMs);
  connect(timer_, &QTimer::timeout, this, &TRunWorker::deliverPending);
}

TRunWorker::~TRunWorker() {
  cancel();
  // Its finished signal, queued to this object, is dropped with it.
  if (thread_) thread_->wait();
  // Under the lock the thread stored them with: Qt's join is not seen by ThreadSanitizer.
  std::lock_guard lock(mutex_);
  result_ = RunResult();
  error_ = nullptr;
}

void TRunWorker::start() {
  thread_ = QThread::create([this] {
    RunResult result;
    std::exception_ptr error;
    try {
      result = run_(*sink_);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    error_ = error;
  });
  thread_->setParent(this);
  thread_->setObjectName(QStringLiteral("conversion run"));
  connect(thread_, &QThread::finished, this, &TRunWorker::threadFinished, Qt::QueuedConnection);
  running_ = true;
  timer_->start();
  thread_->start();
  if (cancelRequested()) thread_->requestInterruption();
}

void TRunWorker::cancel() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->cancelled = true;
  }
  gate_->woken.notify_all();
  if (thread_) thread_->requestInterruption();
}

bool TRunWorker::cancelRequested() const { return gate_->cancelled; }

TRunBatch TRunWorker::takeBatch() {
  std::lock_guard lock(mutex_);
  return std::exchange(batch_, TRunBatch());
}

void TRunWorker::deliverPending() {
  TRunBatch batch = takeBatch();
  if (!batch.empty()) handlers_.deliver(std::move(batch));
}

void TRunWorker::threadFinished() {
  thread_->wait();
  timer_->stop();
  deliverPending();
  running_ = false;
  RunResult result;
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    result = result_;
    error = error_;
  }
  handlers_.finished(result, error);
}

}  // namespace codeshift
