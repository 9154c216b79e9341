/*
 * Reads feed dates in two notations, the mail style "02 Jan 2006 10:30 GMT" and ISO 8601, and
 * turns them into seconds since 1970. Both readers split the text into a Civil value and check its
 * ranges before handing it on, and epoch does the arithmetic. A date with a known offset is
 * computed directly, while one without is taken as the machine's local time. Text that neither
 * reader accepts gives no value.
 */
#include "track/feed_dates.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/text.hpp"

namespace vt::track {
namespace {

struct Civil {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::optional<int> offset_s;  // east of UTC; none: local time
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects digits only; the callers pass at most four, so the sum cannot overflow.
int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // `month` must be 1 to 12, as it indexes the table; valid() tests the month before it calls
  // this.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool valid(const Civil& c) {
  // Second 60 is let through for leap seconds; in the arithmetic of epoch it equals second 0 of
  // the next minute.
  return c.year >= 1 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
         c.day <= days_in_month(c.year, c.month) && c.hour >= 0 && c.hour <= 23 &&
         c.minute >= 0 && c.minute <= 59 && c.second >= 0 && c.second <= 60;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
long long days_from_civil(int y, int m, int d) {
  // January and February count to the year before, so a year runs from March and the leap day
  // falls at its end. For 1970-01-01 that gives year 1969, era 4, year of era 369, day of year 306
  // and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<long long> epoch(const Civil& c) {
  if (!valid(c)) return std::nullopt;
  if (c.offset_s) {
    // The offset is east of UTC, so it is taken away: 02:00 on 1970-01-01 at +0200 is 7200 - 7200
    // = 0.
    return days_from_civil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 +
           c.second - *c.offset_s;
  }
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // A negative value has mktime work out whether summer time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<long long>(t);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has no promised content, so it is cleared before the next word. Runs
      // of separators add no empty words.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

int month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // The first three letters decide, in any letter case, so "Sept" and "September" both give 9.
  // Shorter names give 0, which stands for no month.
  const std::string lower = vt::text::ascii_lower(name.substr(0, 3));
  if (name.size() < 3) return 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (lower == kMonths[i]) return static_cast<int>(i) + 1;
  return 0;
}

// The zone of an RFC 2822 date: "+hhmm"/"-hhmm", UT/GMT/Z and the North American names. "-0000"
// and unknown names mean no zone is known.
std::optional<int> rfc_zone(std::string_view zone, bool& known) {
  known = true;
  if ((zone.size() == 5) && (zone[0] == '+' || zone[0] == '-') && all_digits(zone.substr(1))) {
    // "-0530" gives 5 * 3600 + 30 * 60 = 19800, returned as -19800.
    const int value = number(zone.substr(1, 2)) * 3600 + number(zone.substr(3, 2)) * 60;
    if (zone == "-0000") return std::nullopt;
    return zone[0] == '-' ? -value : value;
  }
  const std::string upper = vt::text::ascii_upper(zone);
  struct Name {
    const char* name;
    int hours;
  };
  static constexpr Name kNames[] = {{"UT", 0},   {"UTC", 0},  {"GMT", 0},  {"Z", 0},
                                    {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                    {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  for (const Name& n : kNames)
    if (upper == n.name) return n.hours * 3600;
  known = false;
  return std::nullopt;
}

// [day-name,] day month year [hh:mm[:ss] [zone]]
std::optional<Civil> read_rfc2822(std::string_view text) {
  std::vector<std::string> w = words(text);
  // A first word that is neither a number nor a month is taken as the day name and dropped
  // unchecked; it is not compared with the date.
  if (!w.empty() && month_number(w[0]) == 0 && !all_digits(w[0])) w.erase(w.begin());
  if (w.size() < 3) return std::nullopt;
  Civil c;
  if (!all_digits(w[0]) || w[0].size() > 2) return std::nullopt;
  c.day = number(w[0]);
  c.month = month_number(w[1]);
  if (c.month == 0 || !all_digits(w[2]) || (w[2].size() != 2 && w[2].size() != 4))
    return std::nullopt;
  c.year = number(w[2]);
  // Two-digit years below 50 fall in the 2000s: 49 is 2049 and 50 is 1950.
  if (w[2].size() == 2) c.year += c.year < 50 ? 2000 : 1900;
  if (w.size() > 3) {
    const std::string& time = w[3];
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t from = 0;
    // Reads up to three parts between colons. For "10:30" the parts end at positions 2 and 5, and
    // `from` becomes 6, past the end, with `count` at 2.
    while (from <= time.size() && count < 3) {
      std::size_t colon = time.find(':', from);
      if (colon == std::string::npos) colon = time.size();
      const std::string_view part = std::string_view(time).substr(from, colon - from);
      if (!all_digits(part) || part.size() > 2) return std::nullopt;
      parts[count++] = number(part);
      from = colon + 1;
    }
    // An hour alone is too little, and `from` still within the text means that something follows
    // the third part, as in "10:30:15:00".
    if (count < 2 || from <= time.size()) return std::nullopt;
    c.hour = parts[0];
    c.minute = parts[1];
    c.second = parts[2];
  }
  if (w.size() > 4) {
    bool known = false;
    c.offset_s = rfc_zone(w[4], known);
    // Nothing may follow the zone, so a sixth word refuses the date.
    if (w.size() > 5) return std::nullopt;
  }
  if (!valid(c)) return std::nullopt;
  return c;
}

// YYYY-MM-DD[(T| )hh:mm[:ss[.fraction]][Z|±hh:mm|±hhmm|±hh]]
std::optional<Civil> read_iso8601(std::string_view s) {
  auto digits_at = [&](std::size_t at, std::size_t n) {
    return at + n <= s.size() && all_digits(s.substr(at, n));
  };
  Civil c;
  // The length test stands before s[4] and s[7] are read, while digits_at checks its own bounds.
  if (!digits_at(0, 4) || s.size() < 10 || s[4] != '-' || !digits_at(5, 2) || s[7] != '-' ||
      !digits_at(8, 2))
    return std::nullopt;
  c.year = number(s.substr(0, 4));
  c.month = number(s.substr(5, 2));
  c.day = number(s.substr(8, 2));
  std::size_t i = 10;
  // A date alone is complete: the time stays at midnight and no offset is set, so epoch reads it
  // as local time.
  if (i < s.size()) {
    if ((s[i] != 'T' && s[i] != 't' && s[i] != ' ') || !digits_at(i + 1, 2)) return std::nullopt;
    c.hour = number(s.substr(i + 1, 2));
    // Steps over the separator and two digits, here from 10 to 13. The minutes and seconds below
    // move on the same way, and each may be left out together with what is finer.
    i += 3;
    if (i < s.size() && s[i] == ':') {
      if (!digits_at(i + 1, 2)) return std::nullopt;
      c.minute = number(s.substr(i + 1, 2));
      i += 3;
      if (i < s.size() && s[i] == ':') {
        if (!digits_at(i + 1, 2)) return std::nullopt;
        c.second = number(s.substr(i + 1, 2));
        i += 3;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
          // The fraction needs at least one digit and is then dropped, so the time is cut to whole
          // seconds, not rounded.
          ++i;
          const std::size_t start = i;
          while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
          if (i == start) return std::nullopt;
        }
      }
    }
    if (i < s.size()) {
      if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
        c.offset_s = 0;
      } else if (s[i] == '+' || s[i] == '-') {
        const std::string_view zone = s.substr(i + 1);
        int hours = 0, minutes = 0;
        // The length of the rest picks the form: "05:30", "0530" or "05". Trailing text changes
        // the length or breaks the digit test, so it refuses the date.
        if (zone.size() == 5 && zone[2] == ':' && all_digits(zone.substr(0, 2)) &&
            all_digits(zone.substr(3, 2))) {
          hours = number(zone.substr(0, 2));
          minutes = number(zone.substr(3, 2));
        } else if (zone.size() == 4 && all_digits(zone)) {
          hours = number(zone.substr(0, 2));
          minutes = number(zone.substr(2, 2));
        } else if (zone.size() == 2 && all_digits(zone)) {
          hours = number(zone);
        } else {
          return std::nullopt;
        }
        if (hours > 23 || minutes > 59) return std::nullopt;
        // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
        c.offset_s = (s[i] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
      } else {
        return std::nullopt;
      }
    }
  }
  if (!valid(c)) return std::nullopt;
  return c;
}

}  // namespace

std::optional<long long> parse_date(std::string_view text) {
  const std::string_view trimmed = vt::text::trim_view(text);
  if (trimmed.empty()) return std::nullopt;
  // The two notations do not compete: an ISO date has its day, month and year in one word, too few
  // for the mail reader, which then gives way to the ISO one.
  if (const std::optional<Civil> rfc = read_rfc2822(trimmed)) return epoch(*rfc);
  if (const std::optional<Civil> iso = read_iso8601(trimmed)) return epoch(*iso);
  return std::nullopt;
}

// Gives the day as written, with no shift for the zone: "01 May 2024 23:30 -0800" stays
// 2024-05-01. ISO text gives nothing here.
std::optional<std::string> rfc2822_day(std::string_view text) {
  const std::optional<Civil> rfc = read_rfc2822(vt::text::trim_view(text));
  if (!rfc) return std::nullopt;
  // The accepted year has at most four digits, so the text takes 10 characters and its end mark.
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", rfc->year, rfc->month, rfc->day);
  return std::string(out);
}

}  // namespace vt::track
