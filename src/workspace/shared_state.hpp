#pragma once
// Records that the server shares with the launcher and with its own background threads.
// Every call here is safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "common/event.hpp"

namespace vt::server::shared {

// LAST_PING: the time of the last GET that passed the request guard (seconds since the epoch;
// 0 until the first one).
double last_ping();
void touch_last_ping();

// UPDATE_READY: the version of a downloaded and verified installer, if any.
std::optional<std::string> update_ready();
void set_update_ready(std::optional<std::string> version);

// UPDATE_NOW: set when the page asks to install the ready update.
Event& update_now();

// The scan cache's fill time. Resetting it (one atomic store, no lock) makes the next scan walk
// the roots again; every writer into a root does so after writing.
double scan_filled_at();
void reset_scan_cache();
// How many resets there have been; a walk reads it before it starts.
std::uint64_t scan_resets();
// Marks the cache filled at `seconds`, unless a reset came after `resets_seen` was read: a file
// written while the walk ran must not wait for the cache to age.
void set_scan_filled_at(double seconds, std::uint64_t resets_seen);

// The wake-up event of the cloud backup loop.
Event& backup_wake();

}  // namespace vt::server::shared
