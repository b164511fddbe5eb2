// The run thread and its sink (see RunWorker.h).
#include "codeshift/app/RunWorker.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <utility>

namespace codeshift {

// Runs on the run thread. Reports are collected under the mutex and handed over by the
// GUI thread's timer, so that thousands of files do not flood the event queue; questions
// block the run until the GUI thread has answered them.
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
    bool answer = false;
    const QString text = QString::fromStdU16String(message);
    OnGuiThread([&] { answer = worker_.handlers_.askYesNo(text); });
    return answer;
  }
  void ShowError(const std::u16string& message) override {
    const QString text = QString::fromStdU16String(message);
    OnGuiThread([&] { worker_.handlers_.showError(text); });
  }

 private:
  // Shows what was reported so far, then asks; a worker being torn down asks nothing (a
  // question then counts as No).
  template <typename Ask>
  void OnGuiThread(Ask ask) {
    QMetaObject::invokeMethod(
        &worker_,
        [this, &ask] {
          if (worker_.quiet_) return;
          worker_.deliverPending();
          ask();
        },
        Qt::BlockingQueuedConnection);
  }

  TRunWorker& worker_;
};

TRunWorker::TRunWorker(RunSettings settings, TRunHandlers handlers, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), handlers_(std::move(handlers)),
      sink_(std::make_unique<Sink>(*this)) {
  timer_ = new QTimer(this);
  timer_->setInterval(DeliveryIntervalMs);
  connect(timer_, &QTimer::timeout, this, &TRunWorker::deliverPending);
}

TRunWorker::~TRunWorker() {
  quiet_ = true;
  cancel();
  wait();
  if (thread_) thread_->wait();
}

void TRunWorker::start() {
  thread_ = QThread::create([this] {
    try {
      result_ = RunConversion(settings_, *sink_);
    } catch (...) {
      error_ = std::current_exception();
    }
  });
  thread_->setParent(this);
  thread_->setObjectName(QStringLiteral("conversion run"));
  connect(thread_, &QThread::finished, this, &TRunWorker::threadFinished, Qt::QueuedConnection);
  running_ = true;
  timer_->start();
  thread_->start();
}

void TRunWorker::wait() {
  if (!running_) return;
  QEventLoop loop;
  waitLoop_ = &loop;
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  waitLoop_ = nullptr;
}

TRunBatch TRunWorker::takeBatch() {
  std::lock_guard lock(mutex_);
  return std::exchange(batch_, TRunBatch());
}

void TRunWorker::deliverPending() {
  TRunBatch batch = takeBatch();
  if (!batch.empty() && !quiet_) handlers_.deliver(std::move(batch));
}

void TRunWorker::threadFinished() {
  thread_->wait();
  timer_->stop();
  deliverPending();
  running_ = false;
  if (waitLoop_) waitLoop_->quit();
  if (!quiet_) handlers_.finished(result_, error_);
}

}  // namespace codeshift
