#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vt {

// Runs each posted task at once on a thread of its own: an idle thread takes it, and a new
// thread starts whenever no idle one is free, so no task ever waits for another (unless the
// system refuses a new thread: the task then waits for the next thread that frees up). Threads that
// stay idle for `idle_limit` end. Threads are detached: the process may exit at any moment.
// post() is safe from any thread. The pool must outlive every task (it lives for the process).
class ElasticPool {
 public:
  explicit ElasticPool(std::chrono::seconds idle_limit = std::chrono::seconds(30));
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  void post(std::function<void()> task);
  std::size_t thread_count() const;

 private:
  void work();

  const std::chrono::seconds idle_limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool stopping_ = false;
  std::condition_variable all_ended_;
};

}  // namespace vt
