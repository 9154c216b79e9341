#include "dataprep/schedule/schedule.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/json_io.hpp"

namespace vt::dataprep {
namespace {

Json schedule_of(const std::string& text) {
  auto parsed = json_io::parse(text);
  if (!parsed) throw std::invalid_argument("test JSON does not parse: " + text);
  return *parsed;
}

wall_clock::LocalTime at(const std::string& iso) {
  auto parsed = wall_clock::parse_iso(iso);
  if (!parsed) throw std::invalid_argument("not a local time: " + iso);
  return *parsed;
}

struct NextCase {
  const char* name;
  const char* schedule;
  const char* after;
  const char* expected;
};

// 2025-03-07 is a Friday, 2025-03-03 a Monday, 2025-03-09 a Sunday.
TEST(Schedule, NextRunOfEveryKind) {
  const std::vector<NextCase> cases = {
      {"every 2 days at 07:00, after that time", R"({"every": "day", "at": "07:00", "interval": 2})",
       "2025-03-07T08:00:00", "2025-03-09T07:00:00"},
      {"every 2 days at 07:00, before that time", R"({"every": "day", "at": "07:00", "interval": 2})",
       "2025-03-07T06:00:00", "2025-03-07T07:00:00"},
      {"a day schedule exactly at its time goes to the next", R"({"every": "day", "at": "07:00"})",
       "2025-03-07T07:00:00", "2025-03-08T07:00:00"},
      {"no keys: every day at 09:00", R"({})", "2025-03-07T10:00:00", "2025-03-08T09:00:00"},
      {"the word in any case, interval 0 counts as 1", R"({"every": "DAY", "interval": 0})", "2025-03-07T08:00:00",
       "2025-03-07T09:00:00"},
      {"an unreadable time of day is 09:00", R"({"every": "day", "at": "noon"})", "2025-03-07T08:00:00",
       "2025-03-07T09:00:00"},
      {"weekly on Friday, before its time that day", R"({"every": "week", "day": "Friday", "at": "18:00"})",
       "2025-03-07T17:00:00", "2025-03-07T18:00:00"},
      {"weekly on Friday, after its time that day", R"({"every": "week", "day": "fri", "at": "18:00"})",
       "2025-03-07T19:00:00", "2025-03-14T18:00:00"},
      {"an unknown weekday means Monday", R"({"every": "week", "day": "xyz"})", "2025-03-07T19:00:00",
       "2025-03-10T09:00:00"},
      {"monthly on day 31 runs on the 28th", R"({"every": "month", "day_of_month": 31})", "2025-03-07T10:00:00",
       "2025-03-28T09:00:00"},
      {"monthly after its day goes to the next month, across the year", R"({"every": "month", "day_of_month": 28})",
       "2025-12-28T10:00:00", "2026-01-28T09:00:00"},
      {"every 5 minutes drops the seconds", R"({"every": "minute", "interval": 5})", "2025-03-07T10:10:30.250",
       "2025-03-07T10:15:00"},
      {"hourly uses only the minutes of at", R"({"every": "hour", "at": "09:30"})", "2025-03-07T10:10:00",
       "2025-03-07T11:30:00"},
      {"cron: weekdays every quarter hour, from a Friday evening",
       R"({"every": "cron", "cron": "*/15 9-17 * * 1-5"})", "2025-03-07T17:50:00", "2025-03-10T09:00:00"},
      {"cron: weekdays every quarter hour, the next quarter", R"({"every": "cron", "cron": "*/15 9-17 * * 1-5"})",
       "2025-03-10T09:00:00", "2025-03-10T09:15:00"},
      {"cron: the last quarter of the day", R"({"every": "cron", "cron": "*/15 9-17 * * 1-5"})",
       "2025-03-10T17:30:00", "2025-03-10T17:45:00"},
      {"cron: weekday 7 is Sunday", R"({"every": "cron", "cron": "0 9 * * 7"})", "2025-03-07T10:00:00",
       "2025-03-09T09:00:00"},
      {"cron: weekday 0 is Sunday", R"({"every": "cron", "cron": "0 9 * * 0"})", "2025-03-07T10:00:00",
       "2025-03-09T09:00:00"},
      {"cron: day of month and weekday must both match", R"({"every": "cron", "cron": "0 9 1-7 * 1"})",
       "2025-03-04T00:00:00", "2025-04-07T09:00:00"},
      {"cron: steps count from the field's minimum", R"({"every": "cron", "cron": "5-20/10 * * * *"})",
       "2025-03-07T10:10:00", "2025-03-07T10:20:00"},
      {"cron: 5 is not in 5-20/10", R"({"every": "cron", "cron": "5-20/10 * * * *"})", "2025-03-07T10:20:00",
       "2025-03-07T11:10:00"},
      {"cron: lists and a minute later than the start", R"({"every": "cron", "cron": "0,30 * * * *"})",
       "2025-03-07T10:00:00", "2025-03-07T10:30:00"},
      {"cron without an expression: 0 9 * * *", R"({"every": "cron"})", "2025-03-07T10:00:00", "2025-03-08T09:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wall_clock::iso(next_run(schedule_of(c.schedule), at(c.after))), c.expected);
  }
}

TEST(Schedule, SchedulesThatCannotBePlaced) {
  struct Case {
    const char* schedule;
    const char* message;  // empty: any sentence
  };
  const std::vector<Case> cases = {
      {R"({"every": "cron", "cron": "0 9 * *"})",
       "A schedule needs 5 parts: minute hour day month weekday, like 0 9 * * 1-5"},
      {R"({"every": "cron", "cron": "0 9 31 2 *"})", "That schedule never comes up in the next year."},
      {R"({"every": "cron", "cron": "5/15 * * * *"})", "That schedule never comes up in the next year."},
      {R"({"every": "cron", "cron": "0 24 * * *"})", "That schedule never comes up in the next year."},
      {R"({"every": "cron", "cron": "a 9 * * *"})", ""},
      {R"({"every": "cron", "cron": "*/x 9 * * *"})", ""},
      {R"({"every": "yearly"})", "Unknown schedule 'yearly'."},
      {R"({"every": "day", "at": "25:00"})", ""},
      {R"({"every": "week", "at": "10:61"})", ""},
      {R"({"every": "day", "interval": "often"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule);
    try {
      next_run(schedule_of(c.schedule), at("2025-03-07T10:00:00"));
      ADD_FAILURE() << "no error";
    } catch (const ScheduleError& error) {
      if (*c.message != '\0') {
        EXPECT_STREQ(error.what(), c.message);
      }
      EXPECT_GT(std::string(error.what()).size(), 10u);
    }
  }
}

TEST(Schedule, DescribesASchedule) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"(null)", "Not scheduled"},
      {R"({"every": "minute", "interval": 3})", "Not scheduled"},
      {R"({"enabled": true, "every": "minute"})", "Every minute"},
      {R"({"enabled": true, "every": "minute", "interval": 3})", "Every 3 minutes"},
      {R"({"enabled": true, "every": "hour"})", "Every hour"},
      {R"({"enabled": true, "every": "hour", "interval": 2})", "Every 2 hours"},
      {R"({"enabled": true})", "Every day at 09:00"},
      {R"({"enabled": true, "every": "day", "interval": 2, "at": "7:05"})", "Every 2 days at 7:05"},
      {R"({"enabled": true, "every": "week", "day": "fRIDAY", "at": "18:00", "interval": 2})", "Every Friday at 18:00"},
      {R"({"enabled": true, "every": "week"})", "Every Mon at 09:00"},
      {R"({"enabled": true, "every": "month", "day_of_month": 31})", "Monthly on day 31 at 09:00"},
      {R"({"enabled": true, "every": "month"})", "Monthly on day 1 at 09:00"},
      {R"({"enabled": true, "every": "cron"})", "On schedule 0 9 * * *"},
      {R"({"enabled": true, "every": "Cron", "cron": "0 7 * * 1-5"})", "On schedule 0 7 * * 1-5"},
      {R"({"enabled": true, "every": "Yearly"})", "yearly"},
  };
  for (const auto& [schedule, text] : cases) {
    SCOPED_TRACE(schedule);
    EXPECT_EQ(describe(schedule_of(schedule)), text);
  }
}

TEST(Clock, ReadsAndWritesLocalTimesWithoutZone) {
  const std::vector<std::pair<const char*, const char*>> readable = {
      {"2025-03-01T09:30:00", "2025-03-01T09:30:00"}, {"2025-03-01 09:30", "2025-03-01T09:30:00"},
      {"2025-03-01", "2025-03-01T00:00:00"},           {"2025-03-01T09:30:00.5", "2025-03-01T09:30:00"},
      {"2024-02-29T23:59:59", "2024-02-29T23:59:59"},
  };
  for (const auto& [text, iso] : readable) {
    SCOPED_TRACE(text);
    const auto parsed = wall_clock::parse_iso(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(wall_clock::iso(*parsed), iso);
  }
  for (const char* text : {"", "tomorrow", "2025-03-01T09:30:00Z", "2025-03-01T09:30:00+01:00", "2025-02-29T09:00:00",
                           "2025-03-01T24:00:00", "2025-3-1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(wall_clock::parse_iso(text));
  }
  EXPECT_EQ(wall_clock::local_now_iso().size(), 19u);
}

}  // namespace
}  // namespace vt::dataprep
