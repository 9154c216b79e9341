#include "dataprep/schedule/scheduler.hpp"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/event.hpp"
#include "common/release_later.hpp"
#include "common/utf8.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_files.hpp"
#include "workspace/long_jobs.hpp"

namespace vt::dataprep {

struct Scheduler::State {
  explicit State(SchedulerSetup s) : setup(std::move(s)) {}

  const SchedulerSetup setup;
  mutable std::mutex mutex;  // guards everything below
  std::set<std::string> running;
  std::map<std::string, Json> live;
  std::deque<Json> notices;
  bool started = false;
  Event stop;
};

namespace {

using State = Scheduler::State;
using StatePtr = std::shared_ptr<State>;

constexpr const char* kDeletedWhileRunning = "This flow was deleted while it ran.";
constexpr const char* kWaitingForAnotherFlow = "Waiting for another flow to finish.";

void log_line(const State& state, const std::string& line) {
  if (state.setup.log) state.setup.log(line);
}

// Thrown from the progress callback to end a run whose flow was deleted.
struct FlowDeleted : std::runtime_error {
  FlowDeleted() : std::runtime_error(kDeletedWhileRunning) {}
};

// One run: its flow, its record and the flow's deletion count when it started.
struct Ticket {
  Json flow;
  Json record;
  std::string flow_id;
  std::uint64_t deletions = 0;

  bool flow_deleted() const { return times_deleted(flow_id) != deletions; }
};

// Saves the record unless its flow was deleted since the run began (false then): a run never
// writes under the id of a deleted flow, which a later flow may receive.
bool save_if_flow_kept(const Ticket& ticket) {
  std::lock_guard lock(store_lock());
  if (ticket.flow_deleted()) return false;
  save_run(ticket.record);
  return true;
}

void end_as_deleted(const State& state, Ticket& ticket) {
  ticket.record["status"] = "failed";
  ticket.record["ok"] = false;
  ticket.record["error"] = kDeletedWhileRunning;
  ticket.record["finished"] = wall_clock::iso(state.setup.now());
  log_line(state, "[dataprep] run " + text_form(ticket.record["id"]) + " of flow " + ticket.flow_id + ": " +
                      kDeletedWhileRunning);
}

Json schedule_of(const Json& flow) {
  const auto it = flow.find("schedule");
  return it != flow.end() && it->is_object() ? *it : Json::object();
}

bool is_enabled(const Json& flow) { return schedule_enabled(schedule_of(flow)); }

// Sets the schedule's next due time after `from`, or turns it off with the reason.
void advance_schedule(Json& flow, wall_clock::LocalTime from) {
  Json schedule = schedule_of(flow);
  try {
    schedule["next_run"] = wall_clock::iso(next_run(schedule, from));
  } catch (const ScheduleError& error) {
    schedule["enabled"] = false;
    schedule["error"] = error.what();
  }
  flow["schedule"] = std::move(schedule);
}

void add_notice(State& state, const Json& record) {
  std::lock_guard lock(state.mutex);
  state.notices.push_back(Json{{"flow_id", record.value("flow_id", Json())},
                               {"flow_name", record.value("flow_name", Json())},
                               {"run_id", record.value("id", Json())},
                               {"error", record.value("error", Json())},
                               {"at", record.value("finished", Json())}});
  while (state.notices.size() > kNoticesKept) state.notices.pop_front();
}

// The run's database cannot open yet: its live progress says why it has not begun.
void record_waiting(State& state, const std::string& run_id) {
  std::lock_guard lock(state.mutex);
  Json& entry = state.live[run_id];
  if (!entry.is_object()) entry = Json{{"steps", Json::object()}, {"order", Json::array()}};
  entry["waiting"] = kWaitingForAnotherFlow;
}

void record_progress(State& state, const std::string& run_id, const Json& info) {
  Json step = info;
  step.erase("rows");
  step.erase("duck_types");
  const std::string id = step.contains("id") ? text_form(step["id"]) : "";
  std::lock_guard lock(state.mutex);
  Json& entry = state.live[run_id];
  if (!entry.is_object()) entry = Json{{"steps", Json::object()}, {"order", Json::array()}};
  entry.erase("waiting");
  entry["steps"][id] = std::move(step);
  auto& order = entry["order"];
  if (std::find(order.begin(), order.end(), Json(id)) == order.end()) order.push_back(id);
}

// Runs the attempts of one run and saves the finished record; a run whose flow is deleted
// stops at its next step and saves nothing.
void run_attempts(const StatePtr& state, Ticket& ticket) {
  Json& record = ticket.record;
  const Json& flow = ticket.flow;
  const std::string run_id = text_form(record["id"]);
  const std::string trigger = text_form(record["trigger"]);
  const Json schedule = schedule_of(flow);
  const int retries = trigger == "manual" ? 0 : schedule_retries(schedule);
  const double wait_seconds = retries > 0 ? schedule_retry_wait(schedule) : 0;
  bool ok = false;
  for (int attempt = 1;; ++attempt) {
    record["attempt"] = attempt;
    {
      std::lock_guard lock(state->mutex);
      state->live[run_id] = Json{{"steps", Json::object()}, {"order", Json::array()}};
    }
    Json result;
    try {
      RunOptions options;
      options.on_step = [state, run_id, &ticket](const Json& info) {
        if (ticket.flow_deleted()) throw FlowDeleted();
        record_progress(*state, run_id, info);
      };
      options.on_wait = [state, run_id] { record_waiting(*state, run_id); };
      Json resolved = resolve_flow(flow);
      result = state->setup.run_flow(resolved, options);
      // Inline rows make a flow large; the run's record need not wait for its memory.
      release_later(std::move(resolved));
    } catch (const FlowDeleted&) {
      end_as_deleted(*state, ticket);
      return;
    } catch (const std::exception& error) {
      result = Json{{"ok", false}, {"error", error.what()}, {"steps", Json::object()}};
      log_line(*state, "[dataprep] run crashed: " + utf8::last_bytes(error.what(), 800));
    }
    if (ticket.flow_deleted()) {
      end_as_deleted(*state, ticket);
      return;
    }
    ok = truthy(result.value("ok", Json(false)));
    record["steps"] = trim_result(result);
    record["order"] = result.contains("order") && result["order"].is_array() ? result["order"] : Json::array();
    record["ok"] = ok;
    if (const auto it = result.find("error"); it != result.end() && truthy(*it)) {
      record["error"] = *it;
    } else if (const auto first = first_error(result)) {
      record["error"] = *first;
    } else {
      record["error"] = nullptr;
    }
    record["rows"] = rows_summary(result);
    record["ms"] = result.value("ms", Json());
    if (ok || attempt > retries) break;
    record["status"] = "retrying";
    if (!save_if_flow_kept(ticket)) {
      end_as_deleted(*state, ticket);
      return;
    }
    const auto wait = std::chrono::milliseconds(static_cast<long long>(wait_seconds * 1000));
    if (state->setup.wait_between_attempts) {
      state->setup.wait_between_attempts(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
  }
  record["status"] = ok ? "done" : "failed";
  record["finished"] = wall_clock::iso(state->setup.now());
  if (!save_if_flow_kept(ticket)) {
    end_as_deleted(*state, ticket);
    return;
  }
  prune_runs(record["flow_id"]);
  if (!ok) add_notice(*state, record);
}

// After a scheduled run: the flow, when it still exists with its schedule on, gets `last_run`
// and its next due time.
void write_back_schedule(const State& state, const Ticket& ticket, const Json& started) {
  std::lock_guard lock(store_lock());
  if (ticket.flow_deleted()) return;  // a flow of the same id now is another one
  auto flow = get_flow(ticket.flow_id);
  if (!flow || !is_enabled(*flow)) return;
  Json schedule = schedule_of(*flow);
  schedule["last_run"] = started;
  (*flow)["schedule"] = schedule;
  advance_schedule(*flow, state.setup.now());
  write_flow_as_is(*flow);
}

// `job` counts the run as a long job until the flow leaves `running`.
void run_thread(const StatePtr& state, Ticket ticket, server::shared::LongJob& job) {
  Json& record = ticket.record;
  const std::string run_id = text_form(record["id"]);
  const std::string trigger = text_form(record["trigger"]);
  try {
    run_attempts(state, ticket);
  } catch (const std::exception& error) {
    log_line(*state, "[dataprep] run crashed: " + utf8::last_bytes(error.what(), 800));
    record["status"] = "failed";
    record["ok"] = false;
    record["error"] = error.what();
    try {
      record["finished"] = wall_clock::iso(state->setup.now());
      if (save_if_flow_kept(ticket)) add_notice(*state, record);
    } catch (const std::exception& again) {
      log_line(*state, "[dataprep] run crashed: " + utf8::last_bytes(again.what(), 800));
    }
  }
  // The next due time is written before the flow leaves `running`, so that a check in between
  // never sees the old, past time and starts the flow again.
  if (trigger != "manual") {
    try {
      write_back_schedule(*state, ticket, record.value("started", Json()));
    } catch (const std::exception& error) {
      log_line(*state, "[dataprep] scheduler: " + utf8::last_bytes(error.what(), 600));
    }
  }
  job.finish();
  std::lock_guard lock(state->mutex);
  state->running.erase(ticket.flow_id);
  state->live.erase(run_id);
}

bool is_running_in(const State& state, const std::string& flow_id) {
  std::lock_guard lock(state.mutex);
  return state.running.count(flow_id) != 0;
}

std::optional<Json> start_run(const StatePtr& state, const Json& flow, const std::string& trigger) {
  Ticket ticket{flow, Json(), clean_id(flow.value("id", Json())), 0};
  // Under the store's lock from the check that the flow is saved to its first record, so that
  // a deletion falls either before the run (nothing starts) or inside it.
  std::lock_guard store(store_lock());
  if (!get_flow(ticket.flow_id)) return std::nullopt;
  ticket.deletions = times_deleted(ticket.flow_id);
  {
    std::lock_guard lock(state->mutex);
    if (!state->running.insert(ticket.flow_id).second) return std::nullopt;
  }
  // A run counts in the program's busy check, so that no update ends the program under it.
  auto job = server::shared::start_long_job("data flow");
  try {
    ticket.record = new_run(flow, trigger);
  } catch (...) {
    std::lock_guard lock(state->mutex);
    state->running.erase(ticket.flow_id);
    throw;
  }
  Json record = ticket.record;
  std::thread([state, ticket = std::move(ticket), job = std::move(job)]() mutable {
    run_thread(state, std::move(ticket), job);
  }).detach();
  return record;
}

// Due checks of one flow, holding the store's lock from its read to its write or run start.
void check_flow(const StatePtr& state, const std::string& flow_id, wall_clock::LocalTime now) {
  std::lock_guard lock(store_lock());
  auto flow = get_flow(flow_id);
  if (!flow || !is_enabled(*flow)) return;
  const Json schedule = schedule_of(*flow);
  const Json next_text = schedule.value("next_run", Json());
  const auto due = next_text.is_string() ? wall_clock::parse_iso(next_text.get<std::string>()) : std::nullopt;
  if (!due) {
    advance_schedule(*flow, now);
    write_flow_as_is(*flow);
    return;
  }
  if (*due > now) return;
  const auto late_after = 2 * state->setup.tick + std::chrono::seconds(60);
  const bool late = now - *due > late_after;
  if (late && !schedule_flag(schedule, "catch_up", true)) {
    advance_schedule(*flow, now);
    write_flow_as_is(*flow);
    return;
  }
  start_run(state, *flow, late ? "missed" : "schedule");
}

void check_all(const StatePtr& state) {
  const wall_clock::LocalTime now = state->setup.now();
  for (const auto& summary : list_flows()) {
    const std::string flow_id = text_form(summary["id"]);
    if (!schedule_enabled(summary["schedule"]) || is_running_in(*state, flow_id)) continue;
    try {
      check_flow(state, flow_id, now);
    } catch (const std::exception& error) {
      log_line(*state, "[dataprep] scheduler: " + utf8::last_bytes(error.what(), 600));
    }
  }
}

// Run records that an ended process left "running" or "retrying" would say so for good.
void mark_interrupted(const StatePtr& state) {
  try {
    const int changed =
        mark_interrupted_runs([&state](const std::string& flow_id) { return is_running_in(*state, flow_id); });
    if (changed > 0) log_line(*state, "[dataprep] marked " + std::to_string(changed) + " interrupted run(s) failed");
  } catch (const std::exception& error) {
    log_line(*state, "[dataprep] scheduler: " + utf8::last_bytes(error.what(), 600));
  }
}

void loop(const StatePtr& state) {
  while (true) {
    try {
      check_all(state);
    } catch (const std::exception& error) {
      log_line(*state, "[dataprep] scheduler: " + utf8::last_bytes(error.what(), 600));
    }
    if (state->stop.wait_for(state->setup.tick)) return;
  }
}

// Adds a count to a total that starts as nothing; whole numbers stay whole.
void accumulate(Json& total, const Json& value) {
  if (total.is_null()) {
    total = value;
  } else if (total.is_number_integer() && value.is_number_integer()) {
    total = total.get<std::int64_t>() + value.get<std::int64_t>();
  } else {
    total = total.get<double>() + value.get<double>();
  }
}

}  // namespace

Scheduler::Scheduler(SchedulerSetup setup) : state_(std::make_shared<State>(std::move(setup))) {}

Scheduler::~Scheduler() { stop(); }

void Scheduler::start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return;
    state_->started = true;
  }
  mark_interrupted(state_);
  std::thread worker([state = state_] { loop(state); });
  pthread_setname_np(worker.native_handle(), "dataprep-sched");
  worker.detach();
}

void Scheduler::stop() { state_->stop.set(); }

void Scheduler::check() { check_all(state_); }

std::optional<Json> Scheduler::run_flow_async(const Json& flow, const std::string& trigger) {
  return start_run(state_, flow, trigger);
}

std::vector<std::string> Scheduler::running() const {
  std::lock_guard lock(state_->mutex);
  return {state_->running.begin(), state_->running.end()};
}

bool Scheduler::is_running(const std::string& flow_id) const { return is_running_in(*state_, flow_id); }

std::optional<Json> Scheduler::live(const std::string& run_id) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->live.find(run_id);
  if (it == state_->live.end()) return std::nullopt;
  return it->second;
}

Json Scheduler::notices() const {
  std::lock_guard lock(state_->mutex);
  Json out = Json::array();
  for (const auto& notice : state_->notices) out.push_back(notice);
  return out;
}

void Scheduler::drop_notices(const std::string& flow_id) {
  std::lock_guard lock(state_->mutex);
  auto& notices = state_->notices;
  notices.erase(std::remove_if(notices.begin(), notices.end(),
                               [&flow_id](const Json& n) { return n.value("flow_id", Json()) == Json(flow_id); }),
                notices.end());
}

std::optional<std::string> first_error(const Json& result) {
  const auto order = result.find("order");
  const auto steps = result.find("steps");
  if (order == result.end() || !order->is_array() || steps == result.end() || !steps->is_object()) return std::nullopt;
  for (const auto& id : *order) {
    const auto step = steps->find(text_form(id));
    if (step == steps->end() || !step->is_object() || step->value("status", Json()) != "failed") continue;
    const Json name = step->value("name", Json());
    return "Step " + (truthy(name) ? text_form(name) : text_form(id)) + ": " + text_form(step->value("error", Json()));
  }
  return std::nullopt;
}

Json rows_summary(const Json& result) {
  Json read, written, rejected;
  const auto steps = result.find("steps");
  if (steps != result.end() && steps->is_object()) {
    for (const auto& [id, info] : steps->items()) {
      if (!info.is_object()) continue;
      if (const auto it = info.find("rows_read"); it != info.end() && it->is_number())
        accumulate(read, *it);
      if (const auto it = info.find("rows_written"); it != info.end() && it->is_number())
        accumulate(written, *it);
      if (const auto it = info.find("rejected"); it != info.end() && it->is_number() && truthy(*it))
        accumulate(rejected, *it);
    }
  }
  Json out = Json::object();
  if (!read.is_null()) out["read"] = read;
  if (!written.is_null()) out["written"] = written;
  if (!rejected.is_null()) out["rejected"] = rejected;
  return out;
}

}  // namespace vt::dataprep
