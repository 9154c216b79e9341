/*
 * Checks which pipeline a scheduler pass starts, when it starts none, and that the scheduler's
 * thread makes a pass only after its tick. Pipelines are written to the configuration and the
 * clock is set by hand; a pass then returns whether it started a run. Started runs go on by
 * themselves, so runs_of waits for them before it reads the run list.
 */
#include "reviews/reviews_scheduler.hpp"

#include <gtest/gtest.h>

#include <semaphore>
#include <thread>

#include "common/json_io.hpp"
#include "reviews/reviews_fixture.hpp"
#include "reviews/run_start.hpp"
#include "reviews/run_status.hpp"
#include "workspace/settings.hpp"

namespace vt::reviews {
namespace {

using test::FakePlaces;
using wall_clock::make_time;

Json scheduled(const std::string& id, const std::string& schedule, const std::string& last_run, Json states,
               int cap = 1000) {
  return {{"id", id},       {"name", id},           {"trade", "Plumbers"}, {"states", std::move(states)},
          {"schedule", schedule}, {"cap_month", cap}, {"last_run", last_run}};
}

class ReviewsScheduler : public ReviewsTest {
 protected:
  void SetUp() override {
    ReviewsTest::SetUp();
    // The run status is not held by the fixture, so whatever an earlier test left in it is reset
    // here.
    set_status(Json{{"running", false}});
    set_now(make_time(2025, 3, 14, 9, 30, 0));
  }
  // Started runs work in the temporary home, so they have to end before the fixture takes it away.
  void TearDown() override { ASSERT_TRUE(wait_for_launched_runs(std::chrono::seconds(30))); }

  void configure_pipelines(Json list) {
    server::update_config([&](Json& cfg) { cfg["pipelines"] = std::move(list); });
  }
  // Ids of the recorded runs' pipelines, newest first, once every started run has finished.
  std::vector<std::string> runs_of() {
    EXPECT_TRUE(wait_for_launched_runs(std::chrono::seconds(30)));
    std::vector<std::string> ids;
    for (const Json& r : store().runs()) ids.push_back(r["pipeline"]);
    return ids;
  }
  // Loads the configuration anew to see the scheduler's stamp. "(none)" tells an unknown id from a
  // pipeline that has never run, whose last run is empty.
  std::string last_run_of(const std::string& id) {
    const Json cfg = server::load_config();
    for (const Json& p : cfg["pipelines"])
      if (p["id"] == id) return p["last_run"];
    return "(none)";
  }
};

TEST_F(ReviewsScheduler, EachPassStartsTheFirstDuePipelineAndStampsItsLastRun) {
  store_google_key(FakePlaces::kGoodKey);
  configure_pipelines(Json::array({
      scheduled("local-business-reviews", "off", "", {"IL"}),
      scheduled("weekly-one", "weekly", "2025-03-07T09:00:00", {"IL"}),  // 7 days and 30 minutes ago
      scheduled("monthly-one", "monthly", "", {"TX"}),
      scheduled("weekly-fresh", "weekly", "2025-03-10T09:00:00", {"CA"}),  // 4 days ago
  }));
  // Two pipelines are due, but a pass starts only the first in list order. The monthly one keeps
  // its empty last run and so is still due at the next pass.
  EXPECT_TRUE(scheduler_pass());
  EXPECT_EQ(runs_of(), std::vector<std::string>{"weekly-one"});
  EXPECT_EQ(last_run_of("weekly-one"), "2025-03-14T09:30:00");
  EXPECT_EQ(last_run_of("monthly-one"), "");

  set_now(make_time(2025, 3, 14, 10, 0, 0));
  EXPECT_TRUE(scheduler_pass());
  EXPECT_EQ(runs_of(), (std::vector<std::string>{"monthly-one", "weekly-one"}));
  EXPECT_EQ(last_run_of("monthly-one"), "2025-03-14T10:00:00");

  set_now(make_time(2025, 3, 14, 10, 30, 0));
  // The last runs are now 60 minutes, 30 minutes and 4 days old, and the first pipeline is off, so
  // nothing is due.
  EXPECT_FALSE(scheduler_pass());
  // Seven days after its last run the weekly one is due again; its pull is reused.
  set_now(make_time(2025, 3, 21, 9, 30, 0));
  // weekly-fresh is due by now as well, but weekly-one stands ahead of it in the list.
  EXPECT_TRUE(scheduler_pass());
  EXPECT_EQ(runs_of().front(), "weekly-one");
  EXPECT_EQ(store().runs()[0]["calls"], 0);
  EXPECT_EQ(google_.searches().size(), 2u);
}

TEST_F(ReviewsScheduler, PipelinesThatCannotRunAreLeftForALaterPass) {
  // 13 days old on the fixture's clock, so OH needs no call.
  put_pull("Plumbers", "OH", "2025-03-01", Json::array());
  configure_pipelines(Json::array({
      scheduled("needs-a-key", "weekly", "", {"IL"}),
      scheduled("over-cap", "weekly", "", {"TX", "CA"}, 1),
      scheduled("reuses-only", "monthly", "", {"OH"}),
  }));
  EXPECT_TRUE(scheduler_pass());  // no key needed: its one state is reused
  EXPECT_EQ(runs_of(), std::vector<std::string>{"reuses-only"});
  // The one that ran is stamped and no longer due. The other two are still due but held back, one
  // by the missing key, the other by needing 2 calls under a cap of 1.
  EXPECT_FALSE(scheduler_pass());
  EXPECT_TRUE(google_.searches().empty());

  set_status(Json{{"running", true}});
  store_google_key(FakePlaces::kGoodKey);
  EXPECT_FALSE(scheduler_pass());  // nothing starts while a run goes
  set_status(Json{{"running", false}});
  EXPECT_TRUE(scheduler_pass());
  EXPECT_EQ(runs_of().front(), "needs-a-key");
}

TEST_F(ReviewsScheduler, TheThreadLooksOnlyAfterEachTick) {
  store_google_key(FakePlaces::kGoodKey);
  configure_pipelines(Json::array({scheduled("weekly-one", "weekly", "", {"IL"})}));
  // Two semaphores move the thread on step by step: passes reports that it has reached its wait,
  // ticks lets it go on. The lambda shares ownership of them, as the thread may still be waiting
  // when the test returns.
  auto ticks = std::make_shared<std::counting_semaphore<8>>(0);
  auto passes = std::make_shared<std::counting_semaphore<8>>(0);
  start_scheduler([ticks, passes] {
    passes->release();  // the thread is waiting for its tick
    ticks->acquire();
  });
  ASSERT_TRUE(passes->try_acquire_for(std::chrono::seconds(30)));
  EXPECT_TRUE(runs_of().empty());  // waiting for the first tick: nothing ran at start

  // One tick allows one pass, and passes is released again only when the thread is back at its
  // wait, after that pass.
  ticks->release();
  ASSERT_TRUE(passes->try_acquire_for(std::chrono::seconds(30)));  // the pass is made
  EXPECT_EQ(runs_of(), std::vector<std::string>{"weekly-one"});
  EXPECT_EQ(last_run_of("weekly-one"), "2025-03-14T09:30:00");
}

}  // namespace
}  // namespace vt::reviews
