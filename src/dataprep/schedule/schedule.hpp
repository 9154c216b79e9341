#pragma once
// A flow's schedule: when it next falls due (minute, hour, day, week, month or a five-field
// cron expression, all in local wall-clock time) and its description for people. Pure
// functions; safe from any thread.
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/input_values.hpp"
#include "common/json.hpp"
#include "common/wall_clock.hpp"

namespace vt::dataprep {

// The whole numbers each bounded schedule member takes. A day of the month above 28 is taken
// as the 28th, so that every month has it.
inline constexpr input::WholeRange kIntervalRange{1, 10'000};
inline constexpr input::WholeRange kRetriesRange{0, 100};
inline constexpr input::WholeRange kRetryWaitRange{0, 86'400};
inline constexpr input::WholeRange kDayOfMonthRange{1, 31};

// A schedule that cannot give a next time. The sentence is shown to the user.
class ScheduleError : public std::runtime_error {
 public:
  explicit ScheduleError(const std::string& sentence) : std::runtime_error(sentence) {}
};

// The first due time after `after`, with seconds 0, placed by arithmetic (no loop but the cron
// search's, which ends after 400 days). Throws ScheduleError, also for a member outside its
// range.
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

// Whether the schedule is on: its `enabled` is true itself (the text "false", or 1, is not).
bool schedule_enabled(const Json& schedule);

// The schedule's `retries` (0 when absent) and `retry_wait_seconds` (30 when absent or 0).
// Throw ScheduleError for values that are no whole numbers in their range.
int schedule_retries(const Json& schedule);
double schedule_retry_wait(const Json& schedule);

// Checks every member a person sets: the bounded whole numbers, `enabled` and `catch_up` as
// true or false, and the texts. Throws InputError with the first bad member's sentence.
void check_schedule(const Json& schedule);

}  // namespace vt::dataprep
