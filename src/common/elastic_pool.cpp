#include "common/elastic_pool.hpp"

#include <system_error>
#include <thread>

namespace vt {

ElasticPool::ElasticPool(std::chrono::seconds idle_limit) : idle_limit_(idle_limit) {}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_ended_.wait(lock, [this] { return threads_ == 0; });
}

void ElasticPool::post(std::function<void()> task) {
  bool start_thread = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Each queued task needs an idle thread of its own, or it would wait behind another.
    if (tasks_.size() > idle_) {
      start_thread = true;
      ++threads_;
    }
  }
  if (!start_thread) {
    wake_.notify_one();
    return;
  }
  try {
    std::thread([this] { work(); }).detach();
  } catch (const std::system_error&) {
    // No thread can be had right now: the task stays queued for the next thread that frees up.
    std::lock_guard lock(mutex_);
    --threads_;
  }
}

std::size_t ElasticPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void ElasticPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      ++idle_;
      bool woke = wake_.wait_for(lock, idle_limit_,
                                 [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woke || tasks_.empty()) {
        --threads_;
        all_ended_.notify_all();
        return;
      }
    }
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace vt
