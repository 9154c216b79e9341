/*
 * Checks the list of running job kinds as jobs start, end, move and go out of scope, first on one
 * thread and then on eight.
 */
#include "workspace/long_jobs.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace vt::server::shared {
namespace {

using Kinds = std::vector<std::string>;

TEST(LongJobs, AJobCountsFromItsStartUntilItsEndWhicheverWayItEnds) {
  ASSERT_EQ(running_long_jobs(), Kinds{});
  {
    LongJob flow = start_long_job("data flow");
    LongJob answer = start_long_job("answer");
    LongJob second_flow = start_long_job("data flow");
    EXPECT_EQ(running_long_jobs(), (Kinds{"data flow", "answer"})) << "each kind named once";

    // Two flows are running, so the first call leaves one. If the second call counted again, "data
    // flow" would vanish while the first flow still runs.
    second_flow.finish();
    second_flow.finish();  // a second end changes nothing
    EXPECT_EQ(running_long_jobs(), (Kinds{"data flow", "answer"})) << "one flow still runs";

    LongJob moved = std::move(flow);  // a job handed on (to its thread) still counts once
    // The job now belongs to moved, so finishing the emptied handle must not end it.
    flow.finish();
    EXPECT_EQ(running_long_jobs(), (Kinds{"data flow", "answer"}));
    moved = LongJob();  // replacing a job ends it
    EXPECT_EQ(running_long_jobs(), Kinds{"answer"});
  }
  EXPECT_EQ(running_long_jobs(), Kinds{}) << "going out of scope ends a job";
}

TEST(LongJobs, JobsOfManyThreadsAtOnceAllEnd) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      // Each pass destroys its job before the next begins: 8 threads start and end 16,000 jobs.
      for (int i = 0; i < 2000; ++i) LongJob job = start_long_job(i % 2 ? "answer" : "data flow");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(running_long_jobs(), Kinds{});
}

}  // namespace
}  // namespace vt::server::shared
