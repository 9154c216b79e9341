#include "workspace/page_activity.hpp"

#include <atomic>

#include "common/wall_clock.hpp"

namespace vt::server::shared {
namespace {

std::atomic<double> last_ping_at{0};

}  // namespace

double last_ping() { return last_ping_at.load(); }
void touch_last_ping() { last_ping_at.store(wall_clock::now_seconds()); }

}  // namespace vt::server::shared
