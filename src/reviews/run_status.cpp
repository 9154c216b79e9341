/*
 * Keeps the run status in one record behind a mutex; readers copy it and writers replace or edit
 * it under that lock. The run lock is a separate mutex, so holding it for a whole run does not
 * block status readers.
 */
#include "reviews/run_status.hpp"

namespace vt::reviews {
namespace {

struct StatusRecord {
  std::mutex lock;
  Json value = Json{{"running", false}};
};

StatusRecord& record() {
  static StatusRecord r;
  return r;
}

bool running(const Json& status) { return status.value("running", false); }

}  // namespace

Json status_copy() {
  std::lock_guard lock(record().lock);
  return record().value;
}

void set_status(Json status) {
  std::lock_guard lock(record().lock);
  record().value = std::move(status);
}

// The callback runs with the lock held, so it must not call the other status functions: the mutex
// is not recursive.
void change_status(const std::function<void(Json&)>& change) {
  std::lock_guard lock(record().lock);
  change(record().value);
}

bool run_going() {
  std::lock_guard lock(record().lock);
  return running(record().value);
}

bool claim_start(Json starting) {
  std::lock_guard lock(record().lock);
  if (running(record().value)) return false;
  record().value = std::move(starting);
  return true;
}

std::mutex& run_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace vt::reviews
