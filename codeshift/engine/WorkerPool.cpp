// A few threads that run the pieces of one job (see WorkerPool.h).
#include "codeshift/engine/WorkerPool.h"

namespace codeshift {

WorkerPool::WorkerPool(unsigned workers) {
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this](const std::stop_token& stop) { Work(stop); });
}

WorkerPool::~WorkerPool() {
  for (std::jthread& thread : threads_) thread.request_stop();
  threads_.clear();  // joins; the waits end on the stop request
}

void WorkerPool::Start(size_t count, const std::function<void(size_t)>& task) {
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    pending_ = count;
  }
  wake_.notify_all();
}

void WorkerPool::Wait() {
  std::unique_lock lock(mutex_);
  // Calls no worker has taken yet are made here rather than waited for.
  while (next_ < count_) {
    const size_t i = next_++;
    const std::function<void(size_t)>& task = *task_;
    lock.unlock();
    task(i);
    lock.lock();
    --pending_;
  }
  done_.wait(lock, [this] { return pending_ == 0; });
  task_ = nullptr;
  count_ = next_ = 0;
}

void WorkerPool::Work(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!wake_.wait(lock, stop, [this] { return next_ < count_; })) return;
    const size_t i = next_++;
    const std::function<void(size_t)>& task = *task_;
    lock.unlock();
    task(i);
    lock.lock();
    if (--pending_ == 0) done_.notify_all();
  }
}

}  // namespace codeshift
