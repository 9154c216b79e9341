#pragma once
// The wake-up event of the cloud backup loop: whoever adds files to the workspace sets it.
#include "common/event.hpp"

namespace vt::server::shared {

Event& backup_wake();

}  // namespace vt::server::shared
