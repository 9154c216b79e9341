/*
 * Checks the files the store keeps under .pipelines in the home folder: a ledger of calls for each
 * month, the raw pulls by trade and state, and the list of runs. Tests write through the store or
 * put a file in place by hand, move the clock where dates matter, and compare the store's answers
 * and, in places, the exact text on disk.
 */
#include "reviews/reviews_store.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/json_io.hpp"
#include "reviews/reviews_fixture.hpp"

namespace vt::reviews {
namespace {

using wall_clock::make_time;

class ReviewsStore : public ReviewsTest {};

TEST_F(ReviewsStore, TheLedgerCountsCallsOfTheCurrentMonthOnly) {
  // Two seconds before the month ends, so the step of three seconds below moves to another ledger
  // file.
  set_now(make_time(2025, 3, 31, 23, 59, 58));
  EXPECT_EQ(store().calls_used(), 0);
  store().note_call("Plumbers IL");
  store().note_call("Roofers TX");
  EXPECT_EQ(store().calls_used(), 2);
  EXPECT_EQ(store().calls_file().filename(), "calls-2025-03.json");
  EXPECT_EQ(test::read_file(store().calls_file()),
            R"({"calls": 2, "log": [["2025-03-31T23:59:58", "Plumbers IL"], )"
            R"(["2025-03-31T23:59:58", "Roofers TX"]]})");

  // On the first day of a month a new ledger begins; the old one stays as it was.
  set_now(make_time(2025, 4, 1, 0, 0, 1));
  // April has no file yet. A missing ledger counts as 0 calls, unlike one that is there but cannot
  // be read.
  EXPECT_EQ(store().calls_used(), 0);
  EXPECT_EQ(store().calls_file().filename(), "calls-2025-04.json");
  EXPECT_TRUE(fs::exists(home() / ".pipelines" / "calls-2025-03.json"));
}

TEST_F(ReviewsStore, ALedgerThatCannotBeReadIsNeverTakenForNoCalls) {
  // Cut off text, an empty file, no count, a count held as text, a negative count, and an array in
  // place of the object. Taking one of these for 0 would let runs go past the month's cap, so
  // there is no count and noting a call throws.
  const char* torn[] = {R"({"calls": 412, "log": [["2025-03-1)", "", "{}", R"({"calls": "12"})",
                        R"({"calls": -1, "log": []})", "[]"};
  for (const char* text : torn) {
    SCOPED_TRACE(text);
    test::write_file(store().calls_file(), text);
    EXPECT_EQ(store().calls_used(), std::nullopt);
    EXPECT_THROW(store().note_call("Plumbers IL"), LedgerError);
    // Left as it was for the user to look at, not overwritten with a count of 1.
    EXPECT_EQ(test::read_file(store().calls_file()), text);
  }
  EXPECT_NE(store().ledger_problem().find("calls-2025-03.json"), std::string::npos);
}

TEST_F(ReviewsStore, PullsAreReusedUntilTheyAre30DaysOld) {
  // Counted from 31 March, 1 March is 30 days back and 2 March 29, one on each side of the limit.
  set_now(make_time(2025, 3, 31, 8));
  put_pull("Auto Repair", "TX", "2025-03-01", Json::array());
  put_pull("Auto Repair", "IL", "2025-03-02", Json::array());
  // A pull without a readable date, a file that is not JSON and a missing file have no age, so
  // they cannot pass for young ones.
  put_pull("Auto Repair", "CA", "someday", Json::array());
  test::write_file(store().raw_path("Auto Repair", "NY"), "{not json");
  EXPECT_EQ(store().raw_path("Auto Repair", "TX"), home() / ".pipelines/raw/auto-repair/TX.json");
  EXPECT_EQ(store().raw_age_days("Auto Repair", "TX"), 30);
  EXPECT_EQ(store().raw_age_days("Auto Repair", "IL"), 29);
  EXPECT_EQ(store().raw_age_days("Auto Repair", "CA"), std::nullopt);
  EXPECT_EQ(store().raw_age_days("Auto Repair", "NY"), std::nullopt);
  EXPECT_EQ(store().raw_age_days("Auto Repair", "WA"), std::nullopt);
  // The places of a damaged pull throw, where asking for its age just gives no value.
  EXPECT_THROW(store().raw_places("Auto Repair", "NY"), std::runtime_error);
}

TEST_F(ReviewsStore, AWrittenPullKeepsGooglesPlacesAndTodaysDate) {
  const Json places = Json::array({place("p1", "Ace", 4.5, "", Json::array())});
  store().write_raw("Tree Service", "OR", "Portland", places);
  const Json pull = Json::parse(test::read_file(home() / ".pipelines/raw/tree-service/OR.json"));
  EXPECT_EQ(pull["trade"], "tree-service");
  EXPECT_EQ(pull["trade_label"], "Tree Service");
  EXPECT_EQ(pull["state"], "OR");
  EXPECT_EQ(pull["city"], "Portland");
  EXPECT_EQ(pull["pulled"], "2025-03-14");
  EXPECT_EQ(pull["places"], places);
  EXPECT_EQ(store().raw_places("Tree Service", "OR"), places);
  const auto pulls = store().raw_pulls();
  ASSERT_EQ(pulls.size(), 1u);
  // The label comes back, not the slug tree-service that names the folder.
  EXPECT_EQ(pulls[0].trade, "Tree Service");
  EXPECT_EQ(pulls[0].state, "OR");
}

TEST_F(ReviewsStore, TheRunListKeepsThe60NewestAndReplacesARecordOfTheSameId) {
  EXPECT_EQ(store().runs(), Json::array());
  // One more than the list keeps: run-1, the oldest, drops out, and run-2 becomes the last.
  for (int i = 1; i <= 61; ++i) store().add_run({{"id", "run-" + std::to_string(i)}, {"status", "done"}});
  Json runs = store().runs();
  ASSERT_EQ(runs.size(), 60u);
  EXPECT_EQ(runs.front()["id"], "run-61");
  EXPECT_EQ(runs.back()["id"], "run-2");

  // A replaced record does not keep its old place: run-30 leaves the middle and returns at the
  // front. The length stays 60, so no other record is dropped for it.
  store().add_run({{"id", "run-30"}, {"status", "failed"}});
  runs = store().runs();
  ASSERT_EQ(runs.size(), 60u);
  EXPECT_EQ(runs.front(), Json({{"id", "run-30"}, {"status", "failed"}}));
  EXPECT_EQ(runs[1]["id"], "run-61");
  EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](const Json& r) { return r["id"] == "run-30"; }), 1);
  // Written with one space of indentation.
  EXPECT_EQ(test::read_file(home() / ".pipelines/runs.json").substr(0, 23), "[\n {\n  \"id\": \"run-30\",\n");
}

}  // namespace
}  // namespace vt::reviews
