// A few threads that run the pieces of one job while the calling thread goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace codeshift {

class WorkerPool {
 public:
  /// Starts `workers` threads, which wait for work until the pool is destroyed.
  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Has the workers call task(0) ... task(count - 1), each once, and returns at once; the
  /// task must stay alive until Wait returns and must not throw (it keeps its failures).
  void Start(size_t count, const std::function<void(size_t)>& task);
  /// Returns when every call of the job started last has returned; makes the calls no worker
  /// has taken yet itself.
  void Wait();

 private:
  void Work(const std::stop_token& stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;  // work was handed out, or the pool stops
  std::condition_variable_any done_;  // the last call of a job returned
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;                   // calls of the job in hand
  size_t next_ = 0;                    // the next call to start
  size_t pending_ = 0;                 // calls not yet returned
  std::vector<std::jthread> threads_;  // last: stopped and joined before the rest goes
};

}  // namespace codeshift
