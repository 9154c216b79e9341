/*
 * Keeps one mutex-guarded tally per kind of job: starting a job raises it, and the handle lowers
 * it once, when finished, destroyed or assigned over.
 */
#include "workspace/long_jobs.hpp"

#include <mutex>
#include <utility>

namespace vt::server::shared {
namespace {

struct Counts {
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> running;  // kind and count, in first-seen order
};

Counts& counts() {
  static Counts* all = new Counts();  // never freed: jobs may end while the process exits
  return *all;
}

}  // namespace

LongJob start_long_job(std::string_view kind) {
  Counts& c = counts();
  std::lock_guard lock(c.mutex);
  bool found = false;
  for (auto& [name, count] : c.running) {
    if (name == kind) {
      ++count;
      found = true;
    }
  }
  // Entries stay at zero after their jobs end, so a kind that starts again keeps its first place
  // in the order.
  if (!found) c.running.emplace_back(std::string(kind), 1);
  return LongJob(std::string(kind));
}

void LongJob::finish() {
  if (kind_.empty()) return;
  Counts& c = counts();
  std::lock_guard lock(c.mutex);
  for (auto& [name, count] : c.running)
    if (name == kind_ && count > 0) --count;
  // An empty kind marks the handle as spent, so the destructor after an explicit finish() does not
  // lower the count twice.
  kind_.clear();
}

LongJob::~LongJob() { finish(); }

LongJob::LongJob(LongJob&& other) noexcept : kind_(std::exchange(other.kind_, {})) {}

LongJob& LongJob::operator=(LongJob&& other) noexcept {
  if (this != &other) {
    // Uncounts the job held so far before its kind is overwritten; otherwise it would stay listed
    // as running.
    finish();
    kind_ = std::exchange(other.kind_, {});
  }
  return *this;
}

std::vector<std::string> running_long_jobs() {
  Counts& c = counts();
  std::lock_guard lock(c.mutex);
  std::vector<std::string> kinds;
  for (const auto& [name, count] : c.running)
    if (count > 0) kinds.push_back(name);
  return kinds;
}

}  // namespace vt::server::shared
