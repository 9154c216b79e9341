#pragma once
// The rules of the watch loop, apart from the loop itself so that they can be checked alone.
#include <filesystem>

namespace vt::app {

// The page counts as gone after this long without a guarded GET ...
inline constexpr double kIdleAfterPingS = 45;
// ... or, when no guarded GET ever arrived, this long after the start.
inline constexpr double kIdleAfterStartS = 180;

// Whether the page is idle at `now`, given the time of the last guarded GET (0: none yet) and
// the time the watch began; all in seconds since the epoch.
bool is_idle(double last_ping, double started_at, double now);

// Background mode as `config` (config.json) says: off only when it holds "background": false;
// a missing or unreadable file, or a top-level value that is not an object, counts as on.
// Reads the file on every call.
bool background_on(const std::filesystem::path& config);

// One pass of the watch loop, after its 5-second sleep: true when the program is to end now,
// the page being idle and neither the --background switch (`background`) nor background mode in
// `config` keeping it. A request from the page to update now is cleared: this build installs no
// updates.
bool watch_pass(double started_at, bool background, const std::filesystem::path& config);

}  // namespace vt::app
