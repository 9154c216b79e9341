/*
 * Wakes at each tick, looks through the pipelines in order and starts at most one run, passing
 * over those that are not due, over the cap or without a needed key.
 */
#include "reviews/reviews_scheduler.hpp"

#include <string>
#include <thread>

#include "common/log.hpp"
#include "reviews/pipelines.hpp"
#include "reviews/reviews_run.hpp"
#include "reviews/run_start.hpp"
#include "reviews/run_status.hpp"

namespace vt::reviews {

bool scheduler_pass() {
  const Service feature = service();
  const auto now = feature.store->now();
  for (const Json& pipeline : rp_configs()) {
    try {
      if (!due(pipeline, now)) continue;
      // A run already going ends the pass, as no other pipeline could start either.
      if (run_going()) return false;
      const Json the_plan = plan(*feature.store, pipeline);
      if (!the_plan["fits_cap"].get<bool>()) continue;
      if (the_plan["calls"].get<int>() > 0 && google_key().empty()) continue;
      return launch_run(feature, pipeline, false);
    } catch (const std::exception& failure) {
      log::line("pipelines", std::string("scheduler: ") + failure.what());
    }
  }
  return false;
}

void sleep_one_tick() { std::this_thread::sleep_for(kSchedulerTick); }

void start_scheduler(TickWait wait_for_tick) {
  std::thread([wait = std::move(wait_for_tick)] {
    for (;;) {
      // Outside the try, so the wait must not throw: that would end the program.
      wait();
      try {
        scheduler_pass();
      } catch (const std::exception& failure) {
        log::line("pipelines", std::string("scheduler: ") + failure.what());
      }
    }
  }).detach();
}

}  // namespace vt::reviews
