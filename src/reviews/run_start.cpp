/*
 * Starts reviews runs on detached threads and keeps count of them. For the page, rp_start looks up
 * and plans the pipeline and turns each refusal into a client error before it calls launch_run.
 * That claims the shared status record, counts the thread and starts it; the thread runs the
 * pipeline, stamps it, resets the scan cache and counts itself out, which wakes
 * wait_for_launched_runs.
 */
#include "reviews/run_start.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/log.hpp"
#include "http/client_error.hpp"
#include "reviews/pipelines.hpp"
#include "reviews/reviews_run.hpp"
#include "reviews/run_status.hpp"
#include "workspace/long_jobs.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::reviews {
namespace {

struct Launched {
  std::mutex lock;
  std::condition_variable finished;
  // Threads launched and not yet done; read and changed only under the lock.
  int threads = 0;
};

Launched& launched() {
  static Launched l;
  return l;
}

// Takes copies because it outlives the caller. The run and the stamp have separate try blocks, so
// a failed run is still stamped, and a standard exception is logged here because one that left the
// thread would end the program.
void run_in_background(Service service, Json pipeline, bool fresh) {
  try {
    run(*service.store, pipeline, google_key(), fresh, service.wait);
  } catch (const std::exception& failure) {
    log::line("pipelines", std::string("run: ") + failure.what());
  }
  try {
    stamp_last_run(pipeline, wall_clock::iso(service.store->now()));
  } catch (const std::exception& failure) {
    log::line("pipelines", std::string("cannot stamp the last run: ") + failure.what());
  }
  server::shared::reset_scan_cache();
}

}  // namespace

bool launch_run(const Service& service, const Json& pipeline, bool fresh) {
  const Json states = pipeline.value("states", Json::array());
  Json starting = {{"running", true},
                   {"trade", pipeline.value("trade", Json(""))},
                   {"states", states},
                   {"done", 0},
                   {"total", states.is_array() ? states.size() : 0},
                   {"msg", "Starting"}};
  // Claiming comes before any thread exists, so of two simultaneous starts only one goes on.
  if (!claim_start(std::move(starting))) return false;
  {
    // Counted here and not inside the thread; otherwise a wait right after the launch could see 0
    // and return too early.
    std::lock_guard lock(launched().lock);
    ++launched().threads;
  }
  // The run counts in the program's busy check, so that no update ends the program under it.
  std::thread([service, pipeline, fresh, job = server::shared::start_long_job("reviews run")]() mutable {
    run_in_background(service, pipeline, fresh);
    // Finished before the count drops, so whoever waits for 0 also finds the long job ended.
    job.finish();
    std::lock_guard lock(launched().lock);
    --launched().threads;
    launched().finished.notify_all();
  }).detach();
  return true;
}

Json rp_start(const std::string& id, bool fresh) {
  const Json pipelines = rp_configs();
  const Json* pipeline = find_pipeline(pipelines, id);
  if (!pipeline) throw server::NotFound("No such pipeline.");
  if (run_going()) throw server::Conflict("A run is already going.");
  const Service feature = service();
  Json the_plan;
  try {
    the_plan = plan(*feature.store, *pipeline, fresh);
  } catch (const std::exception& failure) {
    throw server::BadRequest(failure.what());
  }
  // A plan with 0 calls starts without a key.
  if (the_plan["calls"].get<int>() > 0 && google_key().empty())
    throw server::BadRequest("Add your Google key first.");
  if (the_plan.contains("ledger_error")) throw server::BadRequest(the_plan["ledger_error"].get<std::string>());
  if (!the_plan["fits_cap"].get<bool>())
    throw server::BadRequest(over_cap_sentence(the_plan["calls"].get<int>(),
                                               the_plan["used_this_month"].get<int>(),
                                               the_plan["cap_month"].get<int>()));
  // Another start may have won since the run_going check above, so the claim has the last word.
  if (!launch_run(feature, *pipeline, fresh)) throw server::Conflict("A run is already going.");
  return Json{{"ok", true}, {"plan", the_plan}};
}

// Returns true at once when nothing is running.
bool wait_for_launched_runs(std::chrono::milliseconds limit) {
  std::unique_lock lock(launched().lock);
  return launched().finished.wait_for(lock, limit, [] { return launched().threads == 0; });
}

}  // namespace vt::reviews
