#pragma once
// The wall clock: seconds since the epoch, the texts of HTTP dates and file stamps, and the
// user's local time as ISO text.
//
// Local time for stored times and schedules comes from a UTC offset fixed once when the
// program starts: the companion app, started a few seconds later, changes the process's time
// zone, and stored times must not move with it. A daylight-saving change while the program
// runs is followed only at the next start.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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
// The local date of a moment ("2026-12-21"), in the zone's offset of that moment.
std::string local_date(double seconds);

// A local date and time without zone, to the microsecond.
using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

// The local zone's offset from UTC, read the first time it is asked for (at the latest when the
// program is loaded) and never again. Safe from any thread.
std::chrono::seconds local_offset();

// The current UTC time shifted by the fixed offset.
LocalTime local_now();
// local_now() to the second as ISO text without zone, e.g. "2025-03-01T09:30:00".
std::string local_now_iso();

// `time` to the second as ISO text without zone (the fraction is dropped).
std::string iso(LocalTime time);
// A local date-time written as ISO text without zone: "YYYY-MM-DD", optionally followed by
// "T" or a space and "HH:MM", "HH:MM:SS" or "HH:MM:SS.ffffff". Nothing for any other text,
// a text with a zone, or a date that does not exist.
std::optional<LocalTime> parse_iso(std::string_view text);

// A local time from its parts (for tests and schedules); the parts must make a real date.
LocalTime make_time(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                    int second = 0);

}  // namespace vt::wall_clock
