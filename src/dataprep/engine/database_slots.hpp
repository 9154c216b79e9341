#pragma once
// The bounds of the engine's databases: how much of the machine one may use, and how many may
// be open at once in the process, so that many flows and previews together never take the
// computer's memory and cores from the user.
#include <cstdint>
#include <functional>

namespace vt::dataprep {

// At most this many engine databases are open at once; one more run or preview waits.
inline constexpr int kMaxOpenDatabases = 4;

struct DatabaseBounds {
  std::uint64_t memory_bytes = 0;  // a quarter of the machine's memory
  unsigned threads = 1;            // its cores shared by the databases open, at least one
};

// The bounds a run's database is opened with, once it holds its place (DatabaseSlot).
DatabaseBounds run_database_bounds();

// One of the kMaxOpenDatabases places, held for the life of one run's database. Safe from any
// thread; places are given in no particular order.
class DatabaseSlot {
 public:
  // Takes a place, waiting as long as all are taken; `on_wait` (when given) is called once,
  // before the wait, when there is one.
  explicit DatabaseSlot(const std::function<void()>& on_wait = {});
  ~DatabaseSlot();
  DatabaseSlot(const DatabaseSlot&) = delete;
  DatabaseSlot& operator=(const DatabaseSlot&) = delete;
};

// What the places hold now, who waits for one, and the most ever held at once in this process.
struct DatabaseSlotCounts {
  int open = 0;
  int waiting = 0;
  int most_open = 0;
};
DatabaseSlotCounts database_slot_counts();

}  // namespace vt::dataprep
