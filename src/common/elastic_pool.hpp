#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace vt {

// Runs each posted task at once on a thread of its own: an idle thread takes it, and a new
// thread starts whenever no idle one is free, so no task ever waits for another. When the
// system refuses a new thread the task is not kept at all: post() says so and the caller
// cleans up. Threads that stay idle for `idle_limit` end. Threads are detached: the process may
// exit at any moment. post() is safe from any thread. The pool must outlive every task (it
// lives for the process).
class ElasticPool {
 public:
  // Starts a detached thread running `body`; throws std::system_error when none can be had.
  using ThreadStarter = void (*)(std::function<void()> body);
  static void start_std_thread(std::function<void()> body);

  explicit ElasticPool(std::chrono::seconds idle_limit = std::chrono::seconds(30),
                       ThreadStarter start_thread = start_std_thread);
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // True when the task runs (or is about to run) on a thread; false when no thread could be
  // had, and the task was dropped without running.
  bool post(std::function<void()> task);
  std::size_t thread_count() const;

 private:
  void work();

  const std::chrono::seconds idle_limit_;
  const ThreadStarter start_thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::uint64_t, std::function<void()>>> tasks_;
  std::uint64_t next_id_ = 0;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool stopping_ = false;
  std::condition_variable all_ended_;
};

}  // namespace vt
