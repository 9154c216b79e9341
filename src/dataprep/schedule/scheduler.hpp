#pragma once
// The scheduler: every run of a saved flow, by hand or on its schedule, goes through it. It
// records the run in the store, runs the flow's resolved copy on a thread of its own, retries
// failed scheduled runs, keeps the live progress of running flows and the last failures, and
// after a scheduled run writes the next due time into the flow. A check every tick starts the
// flows that are due; one that fell due while the program was closed runs once ("missed")
// unless its schedule says not to catch up.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/wall_clock.hpp"
#include "dataprep/engine/engine.hpp"

namespace vt::dataprep {

// Runs a resolved flow with a new engine and gives the run result.
using FlowRunner = std::function<Json(const Json& flow, const RunOptions& options)>;
// Writes one line ("[dataprep] ...") to the log.
using LogLine = std::function<void(const std::string& line)>;

struct SchedulerSetup {
  FlowRunner run_flow;                                 // required
  std::chrono::milliseconds tick = std::chrono::seconds(20);
  LogLine log;                                         // none: lines are dropped
  std::function<wall_clock::LocalTime()> now = wall_clock::local_now;  // the schedules' clock
  // The wait between the attempts of a retried run.
  std::function<void(std::chrono::milliseconds)> wait_between_attempts;
};

inline constexpr std::size_t kNoticesKept = 20;

// All members are safe from any thread. The scheduler's own lock guards the running flows,
// live progress and notices; it is never held while the store's lock is taken, so the two are
// always taken store first. Run threads and the check thread keep the state they use alive,
// so the object may go away while they finish.
class Scheduler {
 public:
  explicit Scheduler(SchedulerSetup setup);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the check loop on a thread of its own ("dataprep-sched"); later calls do nothing.
  // Before the first check, run records left "running" or "retrying" by an ended process are
  // marked "failed" with the error "interrupted".
  void start();
  // Ends the loop at its next wait.
  void stop();
  // One pass of the due checks.
  void check();

  // Starts one run of a saved flow and gives its new record, or nothing when the flow is
  // already running or no longer saved. Throws when the record cannot be written (nothing is
  // started then). A run whose flow is deleted while it runs stops at its next step, ends as
  // "failed" with "This flow was deleted while it ran." and writes nothing more to the store.
  std::optional<Json> run_flow_async(const Json& flow, const std::string& trigger = "manual");

  // Ids of the flows with a run in progress, sorted.
  std::vector<std::string> running() const;
  bool is_running(const std::string& flow_id) const;
  // {steps, order} of a run in progress, plus `waiting` ("Waiting for another flow to
  // finish.") while its database waits for a place; or nothing.
  std::optional<Json> live(const std::string& run_id) const;
  // The last failed runs, oldest first: {flow_id, flow_name, run_id, error, at}.
  Json notices() const;
  // Forgets the notices of a flow (it was deleted).
  void drop_notices(const std::string& flow_id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// "Step <name or id>: <error>" for the first failed step of a result's order, or nothing.
std::optional<std::string> first_error(const Json& result);
// {read, written, rejected} summed over a result's steps, each present only when a step gave it.
Json rows_summary(const Json& result);

}  // namespace vt::dataprep
