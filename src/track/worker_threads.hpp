#pragma once
// A pool of threads for one call: `work(i)` for every i below `count`, at most `workers` at
// once, all done when this returns. `work` must not throw.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace vt::track {

template <typename Work>
void for_each_on_threads(std::size_t count, std::size_t workers, Work&& work) {
  if (count == 0) return;
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> threads;
  const std::size_t n = std::max<std::size_t>(1, std::min(workers, count));
  for (std::size_t t = 1; t < n; ++t) threads.emplace_back(run);
  run();
  for (std::thread& t : threads) t.join();
}

}  // namespace vt::track
