#include "common/elastic_pool.hpp"

#include <system_error>
#include <thread>

namespace vt {

void ElasticPool::start_std_thread(std::function<void()> body) {
  std::thread(std::move(body)).detach();
}

ElasticPool::ElasticPool(std::chrono::seconds idle_limit, ThreadStarter start_thread)
    : idle_limit_(idle_limit), start_thread_(start_thread) {}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_ended_.wait(lock, [this] { return threads_ == 0; });
}

bool ElasticPool::post(std::function<void()> task) {
  bool start_thread = false;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    tasks_.emplace_back(id, std::move(task));
    // Each queued task needs an idle thread of its own, or it would wait behind another.
    if (tasks_.size() > idle_) {
      start_thread = true;
      ++threads_;
    }
  }
  if (!start_thread) {
    wake_.notify_one();
    return true;
  }
  try {
    start_thread_([this] { work(); });
    return true;
  } catch (const std::system_error&) {
    // No thread can be had right now: the task is taken back unless a thread that freed up
    // meanwhile has begun it.
    std::lock_guard lock(mutex_);
    --threads_;
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->first != id) continue;
      tasks_.erase(it);
      return false;
    }
    return true;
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
    auto task = std::move(tasks_.front().second);
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace vt
