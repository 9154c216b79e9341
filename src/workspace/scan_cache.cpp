#include "workspace/scan_cache.hpp"

#include <atomic>

namespace vt::server::shared {
namespace {

std::atomic<double> scan_filled{0};
std::atomic<std::uint64_t> scan_reset_count{0};

}  // namespace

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

}  // namespace vt::server::shared
