#include "dataprep/schedule/schedule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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
      {R"({"every": "day", "interval": "often"})",
       "interval must be a whole number from 1 to 10,000, not \"often\"."},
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

// A schedule's numbers are bounded and placed by arithmetic, so that even a crafted value
// answers at once: each case runs on a thread of its own and must end well within the wait.
TEST(Schedule, BoundedMembersAnswerAtOnceAtTheirEdges) {
  struct Case {
    const char* name;
    const char* schedule;
    const char* expected;  // the next run, or the refusal's sentence
  };
  const std::vector<Case> cases = {
      {"10,000 days", R"({"every": "day", "at": "07:00", "interval": 10000})", "2052-07-23T07:00:00"},
      {"10,000 weeks", R"({"every": "week", "day": "fri", "at": "09:00", "interval": 10000})",
       "2216-11-01T09:00:00"},
      {"10,000 minutes", R"({"every": "minute", "interval": 10000})", "2025-03-14T08:50:00"},
      {"10,000 hours", R"({"every": "hour", "interval": "10000"})", "2026-04-28T02:00:00"},
      {"one interval too many", R"({"every": "day", "interval": 10001})",
       "interval must be a whole number from 1 to 10,000, not \"10001\"."},
      {"the largest 64-bit interval", R"({"every": "day", "interval": 9223372036854775807})",
       "interval must be a whole number from 1 to 10,000, not \"9223372036854775807\"."},
      {"an interval past 64 bits", R"({"every": "minute", "interval": 1e19})",
       "interval must be a whole number from 1 to 10,000, not \"1e+19\"."},
      {"a negative interval", R"({"every": "week", "interval": -1})",
       "interval must be a whole number from 1 to 10,000, not \"-1\"."},
      {"an interval read whole, not its leading digits", R"({"every": "day", "interval": "3x"})",
       "interval must be a whole number from 1 to 10,000, not \"3x\"."},
      {"day 31 is the 28th", R"({"every": "month", "day_of_month": 31})", "2025-03-28T09:00:00"},
      {"day 32", R"({"every": "month", "day_of_month": 32})",
       "day_of_month must be a whole number from 1 to 31, not \"32\"."},
      {"a crafted day of the month", R"({"every": "month", "day_of_month": -9223372036854775808})",
       "day_of_month must be a whole number from 1 to 31, not \"-9223372036854775808\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json schedule = schedule_of(c.schedule);
    auto answer = std::async(std::launch::async, [schedule] {
      try {
        return wall_clock::iso(next_run(schedule, at("2025-03-07T10:10:00")));
      } catch (const ScheduleError& error) {
        return std::string(error.what());
      }
    });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "no answer";
    EXPECT_EQ(answer.get(), c.expected);
  }
}

TEST(Schedule, RetriesAndTheirWaitAreBounded) {
  EXPECT_EQ(schedule_retries(schedule_of(R"({"retries": 100})")), 100);
  EXPECT_EQ(schedule_retry_wait(schedule_of(R"({"retry_wait_seconds": 86400})")), 86400);
  EXPECT_EQ(schedule_retry_wait(schedule_of(R"({"retry_wait_seconds": 0})")), 30);
  const std::vector<std::pair<const char*, const char*>> refused = {
      {R"({"retries": 101})", "retries must be a whole number from 0 to 100, not \"101\"."},
      {R"({"retries": "many"})", "retries must be a whole number from 0 to 100, not \"many\"."},
      {R"({"retry_wait_seconds": 86401})",
       "retry_wait_seconds must be a whole number from 0 to 86,400, not \"86401\"."},
  };
  for (const auto& [schedule, sentence] : refused) {
    SCOPED_TRACE(schedule);
    try {
      schedule_retries(schedule_of(schedule));
      schedule_retry_wait(schedule_of(schedule));
      ADD_FAILURE() << "accepted";
    } catch (const ScheduleError& error) {
      EXPECT_STREQ(error.what(), sentence);
    }
  }
}

// What a person sends is checked whole before it is kept; a schedule kept from before counts as
// on only when `enabled` is true itself.
TEST(Schedule, CheckedMembersAndTheTruthOfEnabled) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"enabled": true, "every": "day", "interval": 2, "retries": 3, "catch_up": false})", ""},
      {R"({"enabled": "false", "every": "minute"})", "enabled must be true or false, not \"false\"."},
      {R"({"enabled": 1})", "enabled must be true or false, not \"1\"."},
      {R"({"catch_up": "no"})", "catch_up must be true or false, not \"no\"."},
      {R"({"enabled": false, "retries": 1000})", "retries must be a whole number from 0 to 100, not \"1000\"."},
      {R"({"retry_wait_seconds": "1.5"})",
       "retry_wait_seconds must be a whole number from 0 to 86,400, not \"1.5\"."},
      {R"({"every": ["day"]})", R"(every must be a text, not ["day"].)"},
  };
  for (const auto& [schedule, sentence] : cases) {
    SCOPED_TRACE(schedule);
    try {
      check_schedule(schedule_of(schedule));
      EXPECT_STREQ("", sentence);
    } catch (const input::InputError& error) {
      EXPECT_STREQ(error.what(), sentence);
    }
  }
  EXPECT_FALSE(schedule_enabled(schedule_of(R"({"enabled": "false"})")));
  EXPECT_FALSE(schedule_enabled(schedule_of(R"({"enabled": 1})")));
  EXPECT_TRUE(schedule_enabled(schedule_of(R"({"enabled": true})")));
  EXPECT_EQ(describe(schedule_of(R"({"enabled": "false", "every": "minute"})")), "Not scheduled");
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
