/*
 * Works out when a schedule next falls due, reads and checks its members, and puts it into words.
 * next_run reads the members through helpers that fill in defaults, picks a rule by `every` and
 * places the time by arithmetic; a cron expression goes to cron_next, which turns each field into
 * a table of allowed values and searches forward. Calculation reports a bad schedule as
 * ScheduleError, while check_schedule, meant for values a person enters, lets InputError through.
 * describe tolerates a bad interval so that a list of flows can still be shown. Nothing is
 * remembered between calls.
 */
#include "dataprep/schedule/schedule.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/input_values.hpp"
#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"

namespace vt::dataprep {

namespace {

using namespace std::chrono;
using wall_clock::LocalTime;

// The index is the number of days after Monday, which next_run compares with iso_encoding() - 1;
// the order must stay.
constexpr std::array<std::string_view, 7> kDays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// A member that counts only when set (absent, null, 0, "" and false give the fallback).
const Json* given(const Json& schedule, const char* key) {
  if (!schedule.is_object()) return nullptr;
  const auto it = schedule.find(key);
  if (it == schedule.end() || it->is_null() || *it == Json(false)) return nullptr;
  if (it->is_number() && it->get<double>() == 0) return nullptr;
  if (it->is_string() && it->get_ref<const std::string&>().empty()) return nullptr;
  // Points into `schedule`, so it is good only while that value lives unchanged. Empty lists and
  // objects count as set here, unlike in truthy.
  return &*it;
}

// A whole number from a member in its range, `fallback` when the member is not set. A value
// that is no whole number or lies outside the range is a schedule error with the reader's
// sentence.
long long whole_member(const Json& schedule, const char* key, long long fallback, input::WholeRange range) {
  // Unset is decided before the range is looked at: an interval of 0 gives the fallback 1 and no
  // error, while -1 is refused.
  const Json* value = given(schedule, key);
  if (value == nullptr) return fallback;
  try {
    return input::read_whole_number(*value, key, range);
  } catch (const input::InputError& error) {
    // The scheduler catches ScheduleError to turn a schedule off with its reason, so the reader's
    // error has to change type here.
    throw ScheduleError(error.what());
  }
}

long long interval_of(const Json& schedule) { return whole_member(schedule, "interval", 1, kIntervalRange); }

std::string member_text(const Json& schedule, const char* key, const char* fallback) {
  const Json* value = given(schedule, key);
  return value == nullptr ? fallback : text_form(*value);
}

// The defaults are the answer for an `at` that cannot be read: 09:00.
struct TimeOfDay {
  long long hour = 9;
  long long minute = 0;
};

// "07:30:15" gives 7 and 30, the seconds being dropped; "noon" has no colon and gives 09:00.
// "25:00" is returned as it stands and refused in at_time, so rules that need no clock time are
// not stopped by it.
TimeOfDay time_of_day(const Json& schedule) {
  const std::string at = member_text(schedule, "at", "09:00");
  const auto colon = at.find(':');
  if (colon == std::string::npos) return {};
  const auto second_colon = at.find(':', colon + 1);
  const auto hour = input::whole_number_of(std::string_view(at).substr(0, colon));
  const auto minute = input::whole_number_of(std::string_view(at).substr(
      colon + 1, second_colon == std::string::npos ? std::string::npos : second_colon - colon - 1));
  if (!hour || !minute) return {};
  return {*hour, *minute};
}

// The time of day on `day`, for schedules that need a real clock time.
LocalTime at_time(local_days day, const TimeOfDay& at) {
  // Checked here and not at reading, because the minute and cron rules ignore `at` and the hour
  // rule uses only its minutes.
  if (at.hour < 0 || at.hour > 23 || at.minute < 0 || at.minute > 59)
    throw ScheduleError("The time of day must be between 00:00 and 23:59.");
  return LocalTime(day.time_since_epoch()) + hours(at.hour) + minutes(at.minute);
}

LocalTime floor_minute(LocalTime time) { return floor<minutes>(time); }

// Allowed values of one cron field, indexed from 0 to hi.
std::vector<bool> cron_field(std::string_view field, int lo, int hi) {
  // One slot more than `hi`, so that a value is its own index: minute 59 is slot 59. Slots below
  // `lo` stay false.
  std::vector<bool> allowed(static_cast<std::size_t>(hi) + 1, false);
  std::size_t start = 0;
  while (true) {
    const auto comma = field.find(',', start);
    std::string_view element =
        text::trim_view(field.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    long long step = 1;
    std::string_view base = element;
    if (const auto slash = element.find('/'); slash != std::string_view::npos) {
      base = element.substr(0, slash);
      const auto parsed = input::whole_number_of(element.substr(slash + 1));
      if (!parsed) throw ScheduleError("The schedule part \"" + std::string(element) + "\" is not a number.");
      step = std::max<long long>(1, *parsed);
    }
    long long first = 0, last = 0;
    if (text::trim_view(base).empty() || text::trim_view(base) == "*") {
      first = lo;
      last = hi;
    } else if (const auto dash = base.find('-'); dash != std::string_view::npos) {
      const auto a = input::whole_number_of(base.substr(0, dash));
      const auto b = input::whole_number_of(base.substr(dash + 1));
      if (!a || !b) throw ScheduleError("The schedule part \"" + std::string(element) + "\" is not a number.");
      first = *a;
      last = *b;
    } else {
      const auto v = input::whole_number_of(base);
      if (!v) throw ScheduleError("The schedule part \"" + std::string(element) + "\" is not a number.");
      first = last = *v;
    }
    // Values outside the field's range are allowed in the text but never match.
    for (long long v = std::max<long long>(first, lo); v <= std::min<long long>(last, hi); ++v) {
      if ((v - lo) % step == 0) allowed[static_cast<std::size_t>(v)] = true;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return allowed;
}

local_days first_of_next_month(year_month_day date) {
  // Adding a month to a year_month carries into the year: December 2024 gives January 2025.
  const year_month next = year_month(date.year(), date.month()) + months(1);
  return local_days(next / std::chrono::day(1));
}

}  // namespace

// Null falls to the default branch and is false. The text "false" is true, since only its length
// counts.
bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>() != 0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return false;
  }
}

bool schedule_flag(const Json& schedule, const char* key, bool fallback) {
  if (!schedule.is_object()) return fallback;
  const auto it = schedule.find(key);
  // The fallback stands in for an absent member only; one that is present but null counts as
  // false.
  return it == schedule.end() ? fallback : truthy(*it);
}

bool schedule_enabled(const Json& schedule) {
  if (!schedule.is_object()) return false;
  const auto it = schedule.find("enabled");
  return it != schedule.end() && *it == Json(true);
}

int schedule_retries(const Json& schedule) {
  // The range ends at 100, so the cast to int loses nothing.
  return static_cast<int>(whole_member(schedule, "retries", 0, kRetriesRange));
}

double schedule_retry_wait(const Json& schedule) {
  return static_cast<double>(whole_member(schedule, "retry_wait_seconds", 30, kRetryWaitRange));
}

void check_schedule(const Json& schedule) {
  static const std::pair<const char*, input::WholeRange> kBounded[] = {
      {"interval", kIntervalRange},
      {"retries", kRetriesRange},
      {"retry_wait_seconds", kRetryWaitRange},
      {"day_of_month", kDayOfMonthRange},
  };
  for (const auto& [key, range] : kBounded) {
    // Members that `given` takes as unset are skipped, so an interval of 0 passes although the
    // range begins at 1.
    if (const Json* value = given(schedule, key)) input::read_whole_number(*value, key, range);
  }
  for (const char* key : {"enabled", "catch_up"}) {
    if (const auto it = schedule.find(key); it != schedule.end() && !it->is_null()) input::read_boolean(*it, key);
  }
  for (const char* key : {"every", "at", "day", "cron"}) {
    // Only the type is checked: whether a cron expression can be read shows when cron_next takes
    // it apart.
    if (const auto it = schedule.find(key); it != schedule.end() && !it->is_null()) input::read_text(*it, key);
  }
}

LocalTime cron_next(std::string_view expression, LocalTime after) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  // Splits at runs of white space, so doubled or leading spaces make no empty fields.
  while (pos < expression.size()) {
    while (pos < expression.size() && text::is_ascii_space(expression[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < expression.size() && !text::is_ascii_space(expression[pos])) ++pos;
    if (pos > start) fields.push_back(expression.substr(start, pos - start));
  }
  if (fields.size() != 5)
    throw ScheduleError("A schedule needs 5 parts: minute hour day month weekday, like 0 9 * * 1-5");
  const auto minute_ok = cron_field(fields[0], 0, 59);
  const auto hour_ok = cron_field(fields[1], 0, 23);
  const auto day_ok = cron_field(fields[2], 1, 31);
  const auto month_ok = cron_field(fields[3], 1, 12);
  const auto weekday_values = cron_field(fields[4], 0, 7);
  std::array<bool, 7> weekday_ok{};
  // Sunday may be written 0 or 7: 7 % 7 folds it onto slot 0, the number c_encoding() gives
  // Sunday.
  for (int v = 0; v <= 7; ++v)
    if (weekday_values[static_cast<std::size_t>(v)]) weekday_ok[static_cast<std::size_t>(v % 7)] = true;

  // Starts at the next full minute: both 10:15:00 and 10:15:40 begin at 10:16, so the result is
  // later than `after` and a run that was just due is not found again.
  LocalTime t = floor_minute(after) + minutes(1);
  const LocalTime end = after + days(400);
  // Tests the largest unit first and jumps to the start of the next one that could match, so no
  // matching minute is skipped. "0 9 * * 1-5" from Friday 10:00 goes hour by hour to Saturday
  // 00:00, day by day to Monday 00:00, then by hours to 09:00.
  while (t < end) {
    const auto day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<minutes> clock_time{floor<minutes>(t - day)};
    const auto sunday_based = weekday(day).c_encoding();  // 0 = Sunday
    if (!month_ok[static_cast<unsigned>(date.month())]) {
      t = LocalTime(first_of_next_month(date).time_since_epoch());
    } else if (!day_ok[static_cast<unsigned>(date.day())] || !weekday_ok[sunday_based]) {
      t = LocalTime((day + days(1)).time_since_epoch());
    } else if (!hour_ok[static_cast<std::size_t>(clock_time.hours().count())]) {
      // From hour 23 this lands on midnight of the next day, where month and day are tested again.
      t = LocalTime(day.time_since_epoch()) + clock_time.hours() + hours(1);
    } else if (!minute_ok[static_cast<std::size_t>(clock_time.minutes().count())]) {
      t += minutes(1);
    } else {
      return t;
    }
  }
  // Reached for a date that does not exist, such as 30 February, and for 29 February when the next
  // one is more than 400 days off.
  throw ScheduleError("That schedule never comes up in the next year.");
}

LocalTime next_run(const Json& schedule, LocalTime after) {
  // Read before the rule is chosen, so an interval out of range throws even for cron, which does
  // not use it.
  const long long n = interval_of(schedule);
  const TimeOfDay at = time_of_day(schedule);
  const std::string every = text::ascii_lower(member_text(schedule, "every", "day"));
  const local_days today = floor<days>(after);
  // Each rule below places its time by arithmetic, never by stepping: a first candidate on
  // `after`'s own day (or month), and when that is not later than `after`, the candidate one
  // interval on, which always is. The interval's bound keeps every sum far inside the clock's
  // range.
  if (every == "cron") return cron_next(member_text(schedule, "cron", "0 9 * * *"), after);
  // With n = 5, 10:07:30 becomes 10:12:30 and is cut to 10:12. As n is at least 1, the cut never
  // falls back to `after` or before it.
  if (every == "minute") return floor_minute(after + minutes(n));
  if (every == "hour") {
    const LocalTime later = after + hours(n);
    // Brings any number into 0 to 59, negative ones too: 75 gives 15 and -5 gives 55.
    const long long minute = ((at.minute % 60) + 60) % 60;
    // The interval counts clock hours: with n = 2 and minute 15, 10:40 gives 12:40, then 12:00,
    // then 12:15.
    return floor<hours>(later) + minutes(minute);
  }
  if (every == "day") {
    const LocalTime t = at_time(today, at);
    // Strictly later: at exactly 09:00 a 09:00 schedule moves n days on instead of giving the same
    // moment twice.
    return t > after ? t : t + days(n);
  }
  if (every == "week") {
    // Three letters decide, so "Monday" and "mon" are the same; a name not in kDays leaves the
    // target at Monday.
    const std::string day = text::ascii_lower(member_text(schedule, "day", "mon").substr(0, 3));
    unsigned target = 0;
    for (unsigned i = 0; i < kDays.size(); ++i)
      if (kDays[i] == day) target = i;
    const unsigned current = weekday(today).iso_encoding() - 1;  // Monday 0
    // Days until the target, 0 to 6: from Wednesday (2) to Monday (0) it is (0 + 7 - 2) % 7 = 5.
    // The 7 is added first because unsigned numbers cannot go below zero. On the target day itself
    // the sum is 0, and a time already past moves 7 * n days.
    const LocalTime t = at_time(today + days((target + 7 - current) % 7), at);
    return t > after ? t : t + days(7 * n);
  }
  if (every == "month") {
    // Held to 28, so that the date exists in February too; 31 runs on the 28th.
    const long long d = std::min<long long>(whole_member(schedule, "day_of_month", 1, kDayOfMonthRange), 28);
    const auto on_day = [&](year_month month) {
      return at_time(local_days(month / std::chrono::day(static_cast<unsigned>(d))), at);
    };
    const year_month month{year_month_day(today).year(), year_month_day(today).month()};
    const LocalTime t = on_day(month);
    // Goes one month on whatever the interval is.
    return t > after ? t : on_day(month + months(1));
  }
  throw ScheduleError("Unknown schedule " + repr_text(Json(every)) + ".");
}

LocalTime next_run(const Json& schedule) { return next_run(schedule, wall_clock::local_now()); }

std::string describe(const Json& schedule) {
  if (!schedule_enabled(schedule)) return "Not scheduled";
  long long n = 1;
  // A bad interval must not make the flow impossible to list; the words then use 1.
  try {
    n = interval_of(schedule);
  } catch (const ScheduleError&) {
  }
  // Shown as it was written, without the reading that time_of_day does.
  const std::string at = member_text(schedule, "at", "09:00");
  const std::string every = text::ascii_lower(member_text(schedule, "every", "day"));
  const std::string count = std::to_string(n);
  if (every == "minute") return n == 1 ? "Every minute" : "Every " + count + " minutes";
  if (every == "hour") return n == 1 ? "Every hour" : "Every " + count + " hours";
  if (every == "day") return n == 1 ? "Every day at " + at : "Every " + count + " days at " + at;
  if (every == "week") {
    std::string day = text::ascii_lower(member_text(schedule, "day", "mon"));
    if (!day.empty()) day[0] = text::ascii_upper(day[0]);
    return "Every " + day + " at " + at;
  }
  if (every == "month") {
    std::string day = "1";
    if (const auto it = schedule.find("day_of_month"); it != schedule.end())
      day = it->is_null() ? "None" : text_form(*it);
    return "Monthly on day " + day + " at " + at;
  }
  if (every == "cron") return "On schedule " + member_text(schedule, "cron", "0 9 * * *");
  // An unknown rule is shown by its own lower-cased name, where next_run would throw.
  return every;
}

}  // namespace vt::dataprep
