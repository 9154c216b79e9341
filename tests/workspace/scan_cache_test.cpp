#include "workspace/scan_cache.hpp"

#include <gtest/gtest.h>

namespace vt::server::shared {
namespace {

TEST(ScanCache, AResetDuringAWalkIsNotLost) {
  std::uint64_t seen = scan_resets();
  set_scan_filled_at(1000, seen);
  EXPECT_EQ(scan_filled_at(), 1000);  // no reset since the walk began: the cache is fresh

  seen = scan_resets();
  reset_scan_cache();  // a writer finishes while the walk runs
  set_scan_filled_at(2000, seen);
  EXPECT_EQ(scan_filled_at(), 0);  // the next scan walks again
}

}  // namespace
}  // namespace vt::server::shared
