#include "common/elastic_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace vt {
namespace {

// Tasks that block until all of them have started: this only finishes when no task waits for
// another, which is what the connection threads rely on.
TEST(ElasticPool, NoTaskWaitsForAnother) {
  ElasticPool pool(std::chrono::seconds(5));
  constexpr int kTasks = 64;
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i) {
    pool.post([&] {
      std::unique_lock lock(mutex);
      ++started;
      all_started.notify_all();
      all_started.wait_for(lock, std::chrono::seconds(20), [&] { return started == kTasks; });
      finished += started == kTasks;
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(all_started.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return started == kTasks; }));
  lock.unlock();
  for (int i = 0; i < 2000 && finished < kTasks; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(finished.load(), kTasks);
}

TEST(ElasticPool, ReusesIdleThreads) {
  ElasticPool pool(std::chrono::seconds(5));
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> done{false};
    pool.post([&] { done = true; });
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LE(pool.thread_count(), 3u);
}

// A task for which no thread can be had is handed back, never left queued: the caller closes
// what the task would have served.
TEST(ElasticPool, ATaskWithoutAThreadIsHandedBack) {
  ElasticPool pool(std::chrono::seconds(5), [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  std::atomic<int> ran{0};
  EXPECT_FALSE(pool.post([&] { ++ran; }));
  EXPECT_FALSE(pool.post([&] { ++ran; }));
  EXPECT_EQ(pool.thread_count(), 0u);
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace vt
