#pragma once
// When the page was last seen: the time of the last GET that passed the request guard, which
// the launcher watches to end the program once the page has gone quiet. Safe from any thread.

namespace vt::server::shared {

// Seconds since the epoch; 0 until the first GET.
double last_ping();
void touch_last_ping();

}  // namespace vt::server::shared
