#pragma once
// Whether a site's robots.txt lets the collector fetch an address. Each site's file is fetched
// once per process (as a guarded request) and kept.
#include <string_view>

namespace vt::track {

// True when the rules of the address's site allow it both for the collector's product token
// and for any crawler ("*"). A robots.txt that cannot be fetched, is refused by the fetch
// rules or answers other than 200 allows everything; so does an address that cannot be read.
// Safe from any thread: the cache is locked, the fetch runs outside the lock.
bool robots_ok(std::string_view url);

}  // namespace vt::track
