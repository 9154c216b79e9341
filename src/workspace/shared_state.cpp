#include "workspace/shared_state.hpp"

#include <atomic>
#include <mutex>

#include "common/wall_clock.hpp"

namespace vt::server::shared {
namespace {

std::atomic<double> last_ping_at{0};
std::atomic<double> scan_filled{0};
std::atomic<std::uint64_t> scan_reset_count{0};
std::mutex update_mutex;
std::optional<std::string> update_version;

}  // namespace

double last_ping() { return last_ping_at.load(); }
void touch_last_ping() { last_ping_at.store(wall_clock::now_seconds()); }

std::optional<std::string> update_ready() {
  std::lock_guard lock(update_mutex);
  return update_version;
}

void set_update_ready(std::optional<std::string> version) {
  std::lock_guard lock(update_mutex);
  update_version = std::move(version);
}

Event& update_now() {
  static Event event;
  return event;
}

double scan_filled_at() { return scan_filled.load(); }
std::uint64_t scan_resets() { return scan_reset_count.load(); }

void set_scan_filled_at(double seconds, std::uint64_t resets_seen) {
  scan_filled.store(seconds);
  if (scan_reset_count.load() != resets_seen) scan_filled.store(0);
}

void reset_scan_cache() {
  scan_reset_count.fetch_add(1);
  scan_filled.store(0);
}

Event& backup_wake() {
  static Event event;
  return event;
}

}  // namespace vt::server::shared
