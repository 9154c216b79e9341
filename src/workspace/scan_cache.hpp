#pragma once
// The freshness of the document scan's cache, shared by the scan and every writer into the
// user's folders. Safe from any thread.
#include <cstdint>

namespace vt::server::shared {

// The cache's fill time. Resetting it (one atomic store, no lock) makes the next scan walk
// the roots again; every writer into a root does so after writing.
double scan_filled_at();
void reset_scan_cache();
// How many resets there have been; a walk reads it before it starts.
std::uint64_t scan_resets();
// Marks the cache filled at `seconds`, unless a reset came after `resets_seen` was read: a file
// written while the walk ran must not wait for the cache to age.
void set_scan_filled_at(double seconds, std::uint64_t resets_seen);

}  // namespace vt::server::shared
