#pragma once
// The state of a program update shared between the server and the launcher. Safe from any
// thread.
#include <optional>
#include <string>

#include "common/event.hpp"

namespace vt::server::shared {

// The version of a downloaded and verified installer, if any.
std::optional<std::string> update_ready();
void set_update_ready(std::optional<std::string> version);

// Set when the page asks to install the ready update.
Event& update_now();

}  // namespace vt::server::shared
