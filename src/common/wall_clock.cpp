/*
 * Turns moments into text and reads ISO text back. Local time comes about in two ways: file_stamp
 * and local_date ask the process's time zone on each call, while local_now adds the one offset
 * kept by local_offset. LocalTime values carry no zone, so iso, parse_iso and make_time apply no
 * offset. parse_iso moves one position through the text with read_digits and expect, which advance
 * it only on success.
 */
#include "common/wall_clock.hpp"

#include <time.h>

#include <cstdio>
#include <ctime>

namespace vt::wall_clock {

// The names come from fixed English tables because HTTP dates are always in English, while
// strftime's names follow the process's locale. The cast drops the fraction of a second.
std::string http_date(double seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

namespace {

// The moment in the local zone, with the offset the zone had then.
std::tm local_parts(double seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string file_stamp(double seconds) {
  const std::tm tm = local_parts(seconds);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::string local_date(double seconds) {
  const std::tm tm = local_parts(seconds);
  char buf[40];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

namespace {

using namespace std::chrono;

// The zone's offset at this moment, daylight saving included; zero, that is UTC, when the
// conversion fails.
std::chrono::seconds read_offset() {
  const time_t t = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return std::chrono::seconds(0);
  return std::chrono::seconds(local.tm_gmtoff);
}

// Fixes the offset while the library is loaded, before any thread of the program can change
// the process's time zone.
const bool offset_fixed_at_load = (local_offset(), true);

// Reads exactly `count` ASCII digits, with no sign or space allowed. On failure `pos` and `out`
// keep their values.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::chrono::seconds local_offset() {
  // A function-local static is set once even when several threads call, and it also serves a
  // caller that runs during start-up before offset_fixed_at_load is initialised.
  static const std::chrono::seconds offset = read_offset();
  return offset;
}

LocalTime local_now() {
  const auto utc = time_point_cast<microseconds>(system_clock::now());
  // The shifted UTC count is relabelled as local time: 08:30 UTC with an offset of 3600 seconds
  // gives 09:30.
  return LocalTime(utc.time_since_epoch() + duration_cast<microseconds>(local_offset()));
}

std::string local_now_iso() { return iso(local_now()); }

std::string iso(LocalTime time) {
  // floor rounds towards the past, so the time of day is never negative: one second before the
  // epoch gives 1969-12-31T23:59:59.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock_time{floor<seconds>(time - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock_time.hours().count()), static_cast<int>(clock_time.minutes().count()),
                static_cast<int>(clock_time.seconds().count()));
  return text;
}

std::optional<LocalTime> parse_iso(std::string_view text) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  if (!read_digits(text, pos, 4, year) || !expect(text, pos, '-') || !read_digits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !read_digits(text, pos, 2, day))
    return std::nullopt;
  if (pos < text.size()) {
    if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
    ++pos;
    if (!read_digits(text, pos, 2, hour) || !expect(text, pos, ':') || !read_digits(text, pos, 2, minute))
      return std::nullopt;
    if (pos < text.size()) {
      if (!expect(text, pos, ':') || !read_digits(text, pos, 2, second)) return std::nullopt;
      if (pos < text.size()) {
        if (!expect(text, pos, '.')) return std::nullopt;
        const std::size_t start = pos;
        // Takes at most six digits; a seventh stays unread and fails the end check below.
        while (pos < text.size() && pos - start < 6 && text[pos] >= '0' && text[pos] <= '9') {
          micros = micros * 10 + (text[pos] - '0');
          ++pos;
        }
        if (pos == start) return std::nullopt;
        // Scales the fraction to microseconds: ".25" is read as 25 and multiplied by ten four
        // times, giving 250000.
        for (std::size_t n = pos - start; n < 6; ++n) micros *= 10;
      }
    }
  }
  if (pos != text.size()) return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // read_digits lets 00 to 99 through, so the ranges are checked here. date.ok() knows month
  // lengths and leap years; a leap second written as 60 is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return LocalTime(local_days(date).time_since_epoch()) + hours(hour) + minutes(minute) + seconds(second) +
         microseconds(micros);
}

// Unlike parse_iso, this checks nothing; an hour of 24 or more carries into the next day.
LocalTime make_time(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  const year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  return LocalTime(local_days(date).time_since_epoch()) + hours(hour) + minutes(minute) + seconds(second);
}


}  // namespace vt::wall_clock
