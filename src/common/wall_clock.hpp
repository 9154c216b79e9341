#pragma once
#include <chrono>
#include <string>

namespace vt::wall_clock {

// Seconds since the epoch, with fractions.
inline double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The date and time for an HTTP Date header ("Mon, 21 Dec 2026 15:00:00 GMT").
std::string http_date(double seconds);
// A compact local time stamp for file names ("20261221-150000").
std::string file_stamp(double seconds);

}  // namespace vt::wall_clock
