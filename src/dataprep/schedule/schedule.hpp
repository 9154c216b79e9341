#pragma once
// A flow's schedule: when it next falls due (minute, hour, day, week, month or a five-field
// cron expression, all in local wall-clock time) and its description for people. Pure
// functions; safe from any thread.
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/wall_clock.hpp"

namespace vt::dataprep {

// A schedule that cannot give a next time. The sentence is shown to the user.
class ScheduleError : public std::runtime_error {
 public:
  explicit ScheduleError(const std::string& sentence) : std::runtime_error(sentence) {}
};

// The first due time after `after`, with seconds 0. Throws ScheduleError.
wall_clock::LocalTime next_run(const Json& schedule, wall_clock::LocalTime after);
// The same from the clock's current time.
wall_clock::LocalTime next_run(const Json& schedule);

// The first minute after `after` that the expression matches, within 400 days. A day must
// match both the day-of-month and the weekday field. Throws ScheduleError.
wall_clock::LocalTime cron_next(std::string_view expression, wall_clock::LocalTime after);

// "Every day at 09:00", "Not scheduled", ...
std::string describe(const Json& schedule);

// True for a JSON value that counts as set: true, a non-zero number, a non-empty text, list or
// object.
bool truthy(const Json& value);
// The schedule member as a truth value, `fallback` when absent.
bool schedule_flag(const Json& schedule, const char* key, bool fallback);

// The schedule's `retries` (0 when absent) and `retry_wait_seconds` (30 when absent or 0).
// Throw ScheduleError for values that are not numbers.
int schedule_retries(const Json& schedule);
double schedule_retry_wait(const Json& schedule);

}  // namespace vt::dataprep
