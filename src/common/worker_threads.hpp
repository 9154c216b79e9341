#pragma once
// A pool of threads for one call: `work(i)` for every i below `count`, at most `workers` at
// once (the caller's thread is one of them), all done when this returns. When `work` throws,
// the threads take no more work and the first exception is raised here once all have ended.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vt {

template <typename Work>
void for_each_on_threads(std::size_t count, std::size_t workers, Work&& work) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = count;  // no one takes more
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t n = std::max<std::size_t>(1, std::min(workers, count));
  for (std::size_t t = 1; t < n; ++t) threads.emplace_back(run);
  run();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vt
