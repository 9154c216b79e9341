#pragma once
// The rules of the watch loop, apart from the loop itself so that they can be checked alone.
#include <filesystem>
#include <functional>

#include "app/update_install.hpp"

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

// What the watch loop knows of the program's updates.
struct WatchUpdates {
  bool updating = false;  // whether this program installs updates at all
  // Starts the pending installer, if any; true when it was started and the program must end.
  std::function<bool(const InstallChoice&)> install_pending;
};

// One pass of the watch loop, after its 5-second sleep; true when the program is to end now.
// - The page idle, and neither the --background switch (`background`) nor background mode in
//   `config` keeping the program: it ends, installing a pending update without reopening.
// - The page idle, the program kept and no long job running: a pending update is installed so
//   that the program comes back in background mode.
// - The page asked to update now: the pending update is installed and reopens the program;
//   without one (or without updates) the request is cleared.
bool watch_pass(double started_at, bool background, const std::filesystem::path& config,
                const WatchUpdates& updates);

}  // namespace vt::app
