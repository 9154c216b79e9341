/*
 * Plans and runs pipelines against the fake Places server and checks what they leave behind: the
 * run record, the report files, the month's ledger and the raw pulls. A typical test puts pulls or
 * a ledger in place, sets the fake's answers by query, calls run through run_now, and compares the
 * returned record with the store and the folder. The fixture's clock stands still at 9:30 on 14
 * March 2025, which fixes ids, ages and the current month. The last test needs no fixture and
 * checks when a schedule is due.
 */
#include "reviews/reviews_run.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/json_io.hpp"
#include "reviews/reviews_fixture.hpp"
#include "reviews/run_status.hpp"

namespace vt::reviews {
namespace {

using test::FakePlaces;
using wall_clock::make_time;

// The queries expected for Plumbers in IL and TX; answer_query ties an answer to one of them.
constexpr const char* kChicago = "plumbers in Chicago, Illinois";
constexpr const char* kHouston = "plumbers in Houston, Texas";

// The cap is taken as Json and not as int so that a test can pass null, a fraction, text or an
// object.
Json pipeline(Json states, Json cap = 1000, const std::string& trade = "Plumbers") {
  return {{"id", "local-business-reviews"}, {"name", "Local business reviews"}, {"trade", trade},
          {"states", std::move(states)}, {"schedule", "off"}, {"cap_month", std::move(cap)}, {"last_run", ""}};
}

// The prefix goes into ids and names, so a test can tell whose pull reached a report. One place is
// badly reviewed and has no website, the other is well reviewed and has one.
Json some_places(const std::string& prefix) {
  return Json::array({place(prefix + "1", prefix + " Plumbing", 4.1, "", {review(1, "They never showed up.")}),
                      place(prefix + "2", prefix + " Pipes", 4.7, "https://pipes.example", {review(5, "Quick.")})});
}

class ReviewsRun : public ReviewsTest {
 protected:
  // Replaces the current month's ledger with a bare count and an empty log. The file's name
  // follows the clock, so a test that moves the clock has to do so first.
  void used_this_month(int calls) {
    test::write_file(store().calls_file(), json_io::encode_answer({{"calls", calls}, {"log", Json::array()}}));
  }
  // Uses the good key and a wait that returns at once, so a retry costs no time.
  Json run_now(const Json& p, bool fresh = false) { return run(store(), p, FakePlaces::kGoodKey, fresh, [](auto) {}); }
  std::vector<std::string> files_of(const Json& result) {
    return result["run"]["files"].get<std::vector<std::string>>();
  }
};

TEST_F(ReviewsRun, ThePlanReusesYoungPullsAndCountsTheCallsBeyondTheFreeOnes) {
  put_pull("Plumbers", "IL", "2025-03-04", Json::array());  // 10 days old
  put_pull("Plumbers", "TX", "2025-03-04", Json::array());
  put_pull("Plumbers", "CA", "2025-02-12", Json::array());  // 30 days old: asked again
  const Json p = pipeline({"IL", "TX", "CA"});
  Json plan_now = plan(store(), p);
  EXPECT_EQ(plan_now["calls"], 1);
  EXPECT_EQ(plan_now["need"], Json({"CA"}));
  EXPECT_EQ(plan_now["reuse"], Json({"IL", "TX"}));
  // With the last argument true the young pulls are passed over, and all three states need a call.
  EXPECT_EQ(plan(store(), p, true)["calls"], 3);

  // Calls beyond the 1000 free ones cost 0.04 each: 999 used and 3 needed make 1002, so two are
  // paid for and the cost is 0.08. A plan fits while used plus needed is not above the cap: 997 +
  // 3 fits 1000, 998 + 3 does not. A cap of 3.9 counts as 3, which 0 + 3 still fits.
  struct Case {
    const char* name;
    int used;
    Json cap;
    bool fits;
    double cost;
    int cap_counted;
  } cases[] = {
      {"999 used, 3 needed, cap 1000", 999, 1000, false, 0.08, 1000},
      {"999 used, 3 needed, cap 1002", 999, 1002, true, 0.08, 1002},
      {"all three beyond the free ones", 1000, 2000, true, 0.12, 2000},
      {"well within the free ones", 10, 1000, true, 0.0, 1000},
      {"a cap of 0 counts as 1000", 997, 0, true, 0.0, 1000},
      {"no cap counts as 1000", 998, nullptr, false, 0.04, 1000},
      {"a cap with a fraction is cut", 0, 3.9, true, 0.0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    used_this_month(c.used);
    const Json pl = plan(store(), pipeline({"IL", "TX", "CA"}, c.cap), true);
    EXPECT_EQ(pl["used_this_month"], c.used);
    EXPECT_EQ(pl["cap_month"], c.cap_counted);
    EXPECT_EQ(pl["fits_cap"], c.fits);
    EXPECT_EQ(pl["google_free_month"], 1000);
    EXPECT_DOUBLE_EQ(pl["est_cost"].get<double>(), c.cost);
    EXPECT_FALSE(pl.contains("ledger_error"));
  }
  // Text is refused with an exception, while a cap of null or 0 falls back to 1000.
  EXPECT_THROW(plan(store(), pipeline({"IL"}, "abc")), std::runtime_error);
}

TEST_F(ReviewsRun, ATornLedgerStopsTheRunBeforeAnyCall) {
  // The text breaks off in the middle of the log. The 990 is not picked out of it: the used calls
  // become null, the plan does not fit, and the problem is named.
  test::write_file(store().calls_file(), R"({"calls": 990, "log": [["2025-03)");
  const Json p = pipeline({"IL"});
  const Json pl = plan(store(), p);
  EXPECT_EQ(pl["fits_cap"], false);
  EXPECT_TRUE(pl["used_this_month"].is_null());
  EXPECT_EQ(pl["ledger_error"], store().ledger_problem());

  const Json result = run_now(p);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["run"]["status"], "failed");
  EXPECT_EQ(result["run"]["errors"], Json({store().ledger_problem()}));
  EXPECT_TRUE(google_.searches().empty());
  // The torn text has to survive the run as it was; writing a new ledger over it would lose the
  // only trace of the month's count.
  EXPECT_EQ(test::read_file(store().calls_file()), R"({"calls": 990, "log": [["2025-03)");
}

TEST_F(ReviewsRun, TwoStatesGiveTheirReportsACombinedOneAndTheReadyAnswers) {
  google_.answer_query(kChicago, FakePlaces::places(some_places("Windy")));
  google_.answer_query(kHouston, FakePlaces::places(some_places("Lone")));
  const Json result = run_now(pipeline({"IL", "TX"}));
  ASSERT_EQ(result["ok"], true) << result.dump();
  const Json& record = result["run"];
  // The id is the start time to the second. The clock does not move during the run, so started and
  // finished are equal.
  EXPECT_EQ(record["id"], "20250314-093000");
  EXPECT_EQ(record["pipeline"], "local-business-reviews");
  EXPECT_EQ(record["trade"], "Plumbers");
  EXPECT_EQ(record["states"], Json({"IL", "TX"}));
  EXPECT_EQ(record["started"], "2025-03-14T09:30:00");
  EXPECT_EQ(record["finished"], "2025-03-14T09:30:00");
  EXPECT_EQ(record["calls"], 2);
  EXPECT_EQ(record["reused"], 0);
  EXPECT_EQ(record["status"], "done");
  EXPECT_EQ(record["errors"], Json::array());
  // The list names the Markdown files only, in this order: the states, the combined report, the
  // ready answers. The CSV files are written beside them without being listed, so two of them are
  // looked up separately below.
  EXPECT_EQ(files_of(result), (std::vector<std::string>{
      "Local business reviews/Plumbers/Illinois/complaints-summary.md",
      "Local business reviews/Plumbers/Texas/complaints-summary.md",
      "Local business reviews/Plumbers/complaints-summary.md",
      "Local business reviews/Ready answers/Top complaints.md",
      "Local business reviews/Ready answers/Why customers leave.md",
      "Local business reviews/Ready answers/Why customers choose.md"}));
  for (const auto& f : files_of(result)) EXPECT_TRUE(fs::exists(my() / f)) << f;
  EXPECT_TRUE(fs::exists(my() / "Local business reviews/Plumbers/Texas/businesses.csv"));
  EXPECT_TRUE(fs::exists(my() / "Local business reviews/Ready answers/Why customers choose.csv"));
  // The first 30 characters end right after "state", which leaves the rest of the heading open.
  EXPECT_EQ(test::read_file(my() / "Local business reviews/Plumbers/complaints-summary.md").substr(0, 30),
            "# Plumbers complaints, 2 state");

  const Json ledger = Json::parse(test::read_file(store().calls_file()));
  EXPECT_EQ(ledger["calls"], 2);
  // The log has one entry for each answered search, a time and then the trade with the state code,
  // in the order of the pipeline's states.
  EXPECT_EQ(ledger["log"], Json::parse(R"([["2025-03-14T09:30:00", "Plumbers IL"], ["2025-03-14T09:30:00", "Plumbers TX"]])"));
  EXPECT_EQ(store().raw_places("Plumbers", "TX"), some_places("Lone"));
  // One and the same record has to come back from run, from the front of the stored list and from
  // the status.
  EXPECT_EQ(store().runs()[0], record);
  EXPECT_EQ(status_copy(), Json({{"running", false}, {"last", record}}));
}

TEST_F(ReviewsRun, AReusedPullGetsFreshReportsWithoutACall) {
  // Four days old on the fixture's clock, so it is reused. One state's summary and the three ready
  // answers make the 4 files expected below.
  put_pull("Plumbers", "IL", "2025-03-10", some_places("Kept"));
  const Json result = run_now(pipeline({"IL"}));
  EXPECT_EQ(result["run"]["status"], "done");
  EXPECT_EQ(result["run"]["calls"], 0);
  EXPECT_EQ(result["run"]["reused"], 1);
  EXPECT_TRUE(google_.searches().empty());
  EXPECT_EQ(store().calls_used(), 0);
  // One state: no combined report.
  EXPECT_EQ(files_of(result).size(), 4u);
  EXPECT_NE(test::read_file(my() / "Local business reviews/Plumbers/Illinois/reviews.csv").find("Kept Plumbing"),
            std::string::npos);
}

TEST_F(ReviewsRun, OneStateFailingAtGoogleLeavesTheOtherDoneWithProblems) {
  google_.answer_query(kChicago, FakePlaces::places(some_places("Windy")));
  google_.answer_query(kHouston, FakePlaces::error(403, "This API method requires billing to be enabled."));
  // TX is listed first, so this also shows that a failing state does not stop the one after it.
  const Json result = run_now(pipeline({"TX", "IL"}));
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["run"]["status"], "done with problems");
  EXPECT_EQ(result["run"]["errors"],
            Json({"Texas: Google needs a billing account on this project before it answers. Add one in Google Cloud, Billing."}));
  // Only the answered search counts. The refused one adds nothing to the ledger and leaves neither
  // a raw pull nor a report folder.
  EXPECT_EQ(result["run"]["calls"], 1);
  EXPECT_TRUE(fs::exists(my() / "Local business reviews/Plumbers/Illinois/complaints-summary.md"));
  EXPECT_FALSE(fs::exists(my() / "Local business reviews/Plumbers/Texas"));
  EXPECT_FALSE(fs::exists(store().raw_path("Plumbers", "TX")));
  EXPECT_EQ(store().calls_used(), 1);
}

TEST_F(ReviewsRun, EveryStateFailingFailsTheRunWithAllTheirErrors) {
  // 250 letters are more than an error may carry: Google's message is cut to 160 characters before
  // the closing full stop is added.
  google_.answer_query(kChicago, FakePlaces::error(404, std::string(250, 'x')));
  google_.answer_query(kHouston, FakePlaces::error(400, "API key not valid."));
  const Json result = run_now(pipeline({"IL", "TX"}));
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["run"]["status"], "failed");
  const auto errors = result["run"]["errors"].get<std::vector<std::string>>();
  // One error for each state, then a third for the run as a whole, which joins the two with a
  // semicolon and is cut to 300 characters.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Illinois: Google answered 404: " + std::string(160, 'x') + ".");
  EXPECT_EQ(errors[1], "Texas: Google says this key isn't valid. Copy it again from Google Cloud, Credentials.");
  EXPECT_EQ(errors[2], (errors[0] + "; " + errors[1]).substr(0, 300));
  EXPECT_EQ(files_of(result).size(), 0u);
  EXPECT_EQ(store().calls_used(), 0);
}

TEST_F(ReviewsRun, TheCapIsLookedAtAgainBeforeEveryCall) {
  // 998 used and 2 needed make exactly the cap of 1000, so the run is allowed to start.
  used_this_month(998);
  // Another writer uses up the month while the first search is answered.
  google_.on_search([this](const test::FakeRequest&) { used_this_month(1000); });
  google_.answer_query(kChicago, FakePlaces::places(some_places("Windy")));
  const Json result = run_now(pipeline({"IL", "TX"}));
  EXPECT_EQ(result["run"]["status"], "done with problems");
  // Illinois was searched while the ledger still read 998. Before Texas it reads at least 1000, so
  // that state is turned down without a search and the reports of the first one stand.
  EXPECT_EQ(result["run"]["errors"], Json({"Texas: monthly cap reached"}));
  EXPECT_EQ(google_.searches().size(), 1u);
}

TEST_F(ReviewsRun, PreconditionsFailTheRunWithTheirSentence) {
  // Each case breaks one precondition and keeps the others, so the sentence shows which check
  // turned the run down. In the cap case, 0 used and 2 needed are more than 1.
  struct Case {
    const char* name;
    Json pipeline;
    std::string key;
    std::string error;
  } cases[] = {
      {"no state", pipeline(Json::array()), FakePlaces::kGoodKey, "Pick at least one state."},
      {"unknown trade", pipeline({"IL"}, 1000, "Wizards"), FakePlaces::kGoodKey, "Unknown trade."},
      {"no key", pipeline({"IL"}), "", "Add your Google key first."},
      {"over the cap", pipeline({"IL", "TX"}, 1), FakePlaces::kGoodKey,
       "This run needs 2 Google calls and you have used 0 of your 1 for this month. Raise the cap or pick fewer states."},
      {"damaged cap", pipeline({"IL"}, Json::object()), FakePlaces::kGoodKey, "The pipeline's cap is not a number of calls."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = run(store(), c.pipeline, c.key, false, [](auto) {});
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["run"]["status"], "failed");
    EXPECT_EQ(result["run"]["errors"], Json({c.error}));
    // A run turned down at the start has to leave the flag off too, because the scheduler starts
    // nothing while it is on.
    EXPECT_EQ(status_copy()["running"], false);
  }
  EXPECT_TRUE(google_.searches().empty());
  EXPECT_EQ(store().runs().size(), 1u);  // the same second, so one id: each replaced the last
}

TEST_F(ReviewsRun, ASecondRunWhileOneHoldsTheLockDoesNothing) {
  std::unique_lock held(run_lock());
  // The refusal carries no run record, just ok and error, and adds nothing to the run list.
  EXPECT_EQ(run_now(pipeline({"IL"})), Json({{"ok", false}, {"error", "A run is already going."}}));
  EXPECT_TRUE(store().runs().empty());
}

TEST_F(ReviewsRun, RetriesWaitThroughTheGivenWait) {
  google_.script({FakePlaces::error(503, "busy"), FakePlaces::places(some_places("Windy"))});
  std::vector<int> waited;
  const Json result = run(store(), pipeline({"IL"}), FakePlaces::kGoodKey, false,
                          [&](std::chrono::seconds s) { waited.push_back(static_cast<int>(s.count())); });
  EXPECT_EQ(result["run"]["status"], "done");
  // One 503 means one retry, after a wait of 2 seconds.
  EXPECT_EQ(waited, std::vector<int>{2});
}

TEST(ReviewsDue, WeeklyAndMonthlyPipelinesAreDueAfterWholeDays) {
  const auto now = make_time(2025, 3, 14, 9, 30, 0);
  // Weekly means 7 days and monthly 30, counted to the second: 9:30:00 on 7 March is exactly 7
  // days back and due, one second later is not. 12 February at 9:30 is 30 days back, 13 February
  // only 29 and a bit. An empty or unreadable last run is due at once, but only under these two
  // schedules, and a last run in the future is not due.
  struct Case {
    const char* schedule;
    const char* last_run;
    bool due;
  } cases[] = {
      {"weekly", "", true},
      {"weekly", "not a date", true},
      {"weekly", "2025-03-07T09:30:00", true},
      {"weekly", "2025-03-07T09:30:01", false},
      {"monthly", "2025-02-12T09:30:00", true},
      {"monthly", "2025-02-13T08:00:00", false},
      {"off", "", false},
      {"daily", "", false},
      {"", "", false},
      {"weekly", "2025-03-20T00:00:00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.schedule) + " " + c.last_run);
    EXPECT_EQ(due({{"schedule", c.schedule}, {"last_run", c.last_run}}, now), c.due);
  }
  // A pipeline without a schedule key is treated like one that is off.
  EXPECT_FALSE(due({{"last_run", ""}}, now));
}

}  // namespace
}  // namespace vt::reviews
