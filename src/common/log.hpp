#pragma once
#include <string_view>

namespace vt::log {

// Writes "[tag] message" as one line on standard error and flushes it. Safe from any thread;
// lines of concurrent writers never mix. Never pass a secret.
void line(std::string_view tag, std::string_view message);

}  // namespace vt::log
