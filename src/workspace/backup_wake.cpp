/*
 * Holds one process-wide event, built on the first call.
 */
#include "workspace/backup_wake.hpp"

namespace vt::server::shared {

Event& backup_wake() {
  static Event event;
  return event;
}

}  // namespace vt::server::shared
