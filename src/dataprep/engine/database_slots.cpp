#include "dataprep/engine/database_slots.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vt::dataprep {

namespace {

struct Slots {
  std::mutex mutex;
  std::condition_variable freed;
  DatabaseSlotCounts counts;
};

Slots& slots() {
  static Slots record;
  return record;
}

std::uint64_t machine_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

DatabaseBounds run_database_bounds() {
  DatabaseBounds bounds;
  bounds.memory_bytes = machine_memory() / 4;
  // A database opened alone has every core, as DuckDB takes by itself; one opened while others
  // are open shares the cores with them.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned open = static_cast<unsigned>(std::max(1, database_slot_counts().open));
  bounds.threads = std::max(1u, cores / open);
  return bounds;
}

DatabaseSlot::DatabaseSlot(const std::function<void()>& on_wait) {
  auto& s = slots();
  std::unique_lock lock(s.mutex);
  if (s.counts.open >= kMaxOpenDatabases) {
    ++s.counts.waiting;
    if (on_wait) {
      lock.unlock();
      try {
        on_wait();  // may take other locks: never called with this one held
      } catch (...) {
        lock.lock();
        --s.counts.waiting;
        throw;
      }
      lock.lock();
    }
    s.freed.wait(lock, [&s] { return s.counts.open < kMaxOpenDatabases; });
    --s.counts.waiting;
  }
  ++s.counts.open;
  s.counts.most_open = std::max(s.counts.most_open, s.counts.open);
}

DatabaseSlot::~DatabaseSlot() {
  auto& s = slots();
  {
    std::lock_guard lock(s.mutex);
    --s.counts.open;
  }
  s.freed.notify_one();
}

DatabaseSlotCounts database_slot_counts() {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  return s.counts;
}

}  // namespace vt::dataprep
