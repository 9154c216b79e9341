/*
 * Tests a flow scheduler: which flows it starts, how it retries, what it records, and how it copes
 * with deletion, crashes and waiting. The fixture builds a Scheduler whose clock, log, retry wait
 * and flow runner are callbacks over one shared Fakes object, so a test sets up an outcome there
 * and later reads back what happened. Runs proceed on other threads, so the usual order is: write
 * a flow to the store, start it by check() or run_flow_async(), then call wait_idle() before
 * looking at results. A Gate holds a run in the middle when a test must act while it is in
 * progress. Three tests replace the fake runner with the real engine, and the last test checks the
 * result helpers without a scheduler.
 */
#include "dataprep/schedule/scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "dataprep/engine/database_slots.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_files.hpp"
#include "dataprep/store/store_fixture.hpp"
#include "workspace/long_jobs.hpp"

namespace vt::dataprep {
namespace {

using namespace std::chrono_literals;

// A door that run threads wait at until the test opens it.
class Gate {
 public:
  // Returns at once if the gate is already open, so it does not matter whether the run or the test
  // gets here first. The predicate also sends a spurious wakeup back to waiting.
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      // The flag changes under the mutex so that a waiter cannot check it, find it false and then
      // miss the notification before it sleeps.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  // Nothing sets this back to false, so a loop that needs to hold a run again makes a new Gate for
  // each case.
  bool open_ = false;
};

// What the scheduler runs instead of the engine, the clock it reads and what it logs.
struct Fakes {
  // Guards the fields below, which the callbacks touch from run threads. Tests that access fields
  // directly do so before starting a run or after wait_idle().
  std::mutex mutex;
  // No test moves this clock, so a run's start, its finish and its notice carry the same time, and
  // due times can be compared exactly.
  wall_clock::LocalTime now = wall_clock::make_time(2025, 3, 7, 10, 0, 0);
  int calls = 0;
  int failures_left = 0;  // the next runs that fail
  // Makes the fake runner throw instead of returning a result, which is a different path from a
  // result with "ok": false.
  bool crash = false;
  std::shared_ptr<Gate> gate;
  // The retry wait callback is given a duration and no flow, so it takes the flow id from here.
  Json last_flow;
  std::vector<std::chrono::milliseconds> waits;
  // The stored run record as it stood at each wait, at the same index as the entry in waits.
  std::vector<Json> records_at_wait;
  std::vector<std::string> log;
};

// The step carries rows and duck_types on purpose: tests compare what live progress leaves out
// with what the saved record keeps as a sample.
Json ok_result() {
  return json_of(R"({"ok": true, "order": ["a"], "ms": 5, "steps": {"a": {"id": "a", "name": "Load", "status": "done",
                     "rows_read": 2, "rows": [{"n": 1}, {"n": 2}], "duck_types": {"n": "INTEGER"}, "row_count": 2}}})");
}

// The step's name and error are what a run's error is built from: "Load" and "boom" become "Step
// Load: boom".
Json failed_result() {
  return json_of(R"({"ok": false, "order": ["a"], "ms": 5, "steps": {"a": {"id": "a", "name": "Load",
                     "status": "failed", "error": "boom"}}})");
}

class SchedulerTest : public StoreTest {
 protected:
  // setup() copies fakes_, so fakes_ has to be declared before scheduler_: members are initialised
  // in the order of declaration.
  SchedulerTest() : scheduler_(std::make_unique<Scheduler>(setup())) {}
  ~SchedulerTest() override {
    // A test may end with a run still in progress, as NeverRunsOneFlowTwiceAtOnce does with its
    // last start. Waiting here lets that run finish while the fixture's folders still exist.
    wait_idle();
    scheduler_.reset();
  }

  SchedulerSetup setup() {
    SchedulerSetup s;
    // Each callback holds its own shared pointer to the fakes, so they stay alive as long as a
    // callback does, whatever happens to the fixture.
    auto fakes = fakes_;
    s.tick = 20s;
    s.now = [fakes] {
      std::lock_guard lock(fakes->mutex);
      return fakes->now;
    };
    s.log = [fakes](const std::string& line) {
      std::lock_guard lock(fakes->mutex);
      fakes->log.push_back(line);
    };
    // Records the wait and returns without sleeping, so a case with two 30 second waits finishes
    // at once.
    s.wait_between_attempts = [fakes](std::chrono::milliseconds wait) {
      Json flow_id;
      {
        // The lock covers just the copy of the id and is released before the store is read. It is
        // taken again below to save both entries together.
        std::lock_guard lock(fakes->mutex);
        flow_id = fakes->last_flow.value("id", Json());
      }
      const Json record = list_runs(flow_id, 1)[0];
      std::lock_guard lock(fakes->mutex);
      fakes->waits.push_back(wait);
      fakes->records_at_wait.push_back(record);
    };
    // One attempt of a fake run, in this order: choose the outcome, report the steps, wait at the
    // gate, then throw or return. A retried run comes through here once per attempt.
    s.run_flow = [fakes](const Json& flow, const RunOptions& options) {
      std::shared_ptr<Gate> gate;
      bool fail = false, crash = false;
      {
        // The whole outcome is settled under one lock because two flows can run at the same time
        // and share these counters.
        std::lock_guard lock(fakes->mutex);
        ++fakes->calls;
        fakes->last_flow = flow;
        // Copied so that the wait below happens without the mutex. Waiting with it held would
        // block calls(), the clock and the log until the gate opened.
        gate = fakes->gate;
        crash = fakes->crash;
        // Counts down per attempt: with failures_left at 1 the first attempt fails and the second
        // succeeds.
        if (fakes->failures_left > 0) {
          --fakes->failures_left;
          fail = true;
        }
      }
      const Json result = fail ? failed_result() : ok_result();
      // Steps are reported before the gate, so a held run already shows its step as finished in
      // the live progress.
      if (options.on_step) {
        options.on_step(json_of(R"({"id": "a", "type": "rows", "name": "Load", "status": "running"})"));
        options.on_step(result["steps"]["a"]);
      }
      if (gate) gate->wait();
      // Thrown after the gate, so a crash can also be held back until a test has looked at the
      // running state.
      if (crash) throw std::runtime_error("engine broke");
      return result;
    };
    return s;
  }

  // Polls until no flow is running. After 60 seconds it records a failure and returns, so a stuck
  // run shows up as a failed test instead of an endless loop here.
  void wait_idle() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!scheduler_->running().empty()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "runs did not end";
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  // A saved flow with this schedule, written as the scheduler would find it.
  void put_flow(const std::string& id, const Json& schedule) {
    // Saved first to get a complete flow, then written again with the schedule put in untouched.
    // This is how odd values such as "enabled": "false" or an interval of 1e18 reach the
    // scheduler.
    Json flow = save_flow(Json{{"id", id}, {"name", "Flow " + id}, {"activities", Json::array()}});
    flow["schedule"] = schedule;
    write_flow_as_is(flow);
  }
  // The flow must exist, since the result of get_flow() is dereferenced unchecked. A flow without
  // a schedule gives null.
  Json schedule_now(const std::string& id) { return get_flow(id)->value("schedule", Json()); }
  // From now on flows run on the real engine, where a file source opens `reading` (when given)
  // and then holds its run until `release` opens; it reads one row.
  void run_on_the_engine_with_held_sources(std::shared_ptr<Gate> release, std::shared_ptr<Gate> reading = nullptr) {
    EngineParts parts = default_engine_parts();
    // Just the file reader is replaced; the other engine parts stay at their defaults.
    parts.connectors.read_file = [reading, release](duck::Connection& connection, const std::string& table,
                                                    const std::string&, const Json&, RowCap,
                                                    const std::filesystem::path&) {
      // Opened before waiting, so a test that waits on `reading` knows the step has begun and is
      // being held.
      if (reading) reading->open();
      release->wait();
      connection.execute("CREATE TABLE " + table + " AS SELECT 1 AS n");
    };
    // This setup has no fake clock, log or retry wait, and its runs do not count in calls().
    SchedulerSetup s;
    // The folder path and the parts are captured by value because the callback outlives this
    // function. Each run gets an Engine of its own.
    s.run_flow = [work = work_.path(), parts](const Json& flow, const RunOptions& options) {
      return Engine(work, parts).run(flow, options);
    };
    // Replaces the fixture's scheduler, so call this before starting any flow in the test.
    scheduler_ = std::make_unique<Scheduler>(std::move(s));
  }
  int calls() {
    std::lock_guard lock(fakes_->mutex);
    return fakes_->calls;
  }

  std::shared_ptr<Fakes> fakes_ = std::make_shared<Fakes>();
  test::TempDir work_{"vt-dataprep-work"};
  std::unique_ptr<Scheduler> scheduler_;
};

// One row of the due check: the schedule as stored, and what one check() should make of it. An
// empty next_run means that the schedule ends up without that key or with an empty one.
struct DueCase {
  const char* name;
  const char* schedule;
  const char* trigger;   // the run started, or "" for none
  const char* next_run;  // afterwards
  bool enabled;
};

// The clock reads Friday 2025-03-07 10:00:00; a day schedule's next time after it is
// 2025-03-08 09:00.
TEST_F(SchedulerTest, ChecksWhichFlowsAreDue) {
  // The rows at 09:58:20 and 09:58:19 pin the limit between "schedule" and "missed": against a
  // clock of 10:00:00 they are 100 and 101 seconds old, and just the second counts as late. With
  // "catch_up": false a late flow is moved to its next time without a run.
  const std::vector<DueCase> cases = {
      {"due 90 seconds ago", R"({"enabled": true, "next_run": "2025-03-07T09:58:30"})", "schedule",
       "2025-03-08T09:00:00", true},
      {"due 100 seconds ago is not late yet", R"({"enabled": true, "next_run": "2025-03-07T09:58:20"})", "schedule",
       "2025-03-08T09:00:00", true},
      {"due 101 seconds ago is late", R"({"enabled": true, "next_run": "2025-03-07T09:58:19"})", "missed",
       "2025-03-08T09:00:00", true},
      {"due 5 minutes ago", R"({"enabled": true, "next_run": "2025-03-07T09:55:00"})", "missed",
       "2025-03-08T09:00:00", true},
      {"due days ago without catching up", R"({"enabled": true, "catch_up": false, "next_run": "2025-03-01T09:00:00"})",
       "", "2025-03-08T09:00:00", true},
      {"due now", R"({"enabled": true, "next_run": "2025-03-07T10:00:00"})", "schedule", "2025-03-08T09:00:00", true},
      {"due later", R"({"enabled": true, "next_run": "2025-03-07T10:00:30"})", "", "2025-03-07T10:00:30", true},
      {"no due time yet", R"({"enabled": true, "every": "hour", "at": "00:15"})", "", "2025-03-07T11:15:00", true},
      {"a due time that cannot be read", R"({"enabled": true, "next_run": "soon"})", "", "2025-03-08T09:00:00", true},
      {"turned off", R"({"enabled": false, "next_run": "2025-03-07T09:00:00"})", "", "2025-03-07T09:00:00", false},
      {"a schedule that cannot be placed", R"({"enabled": true, "every": "yearly"})", "", "", false},
      {"due, then no next time can be placed", R"({"enabled": true, "every": "yearly", "next_run": "2025-03-07T09:59:00"})",
       "schedule", "2025-03-07T09:59:00", false},
      {"a crafted interval kept from before turns the schedule off at once",
       R"({"enabled": true, "every": "day", "interval": 1e18})", "", "", false},
      {"enabled as the text false is off", R"({"enabled": "false", "every": "minute"})", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_flow("f", json_of(c.schedule));
    // calls() adds up over all rows, so each row compares with the count from before its own
    // check.
    const int before = calls();
    scheduler_->check();
    // The run record and the schedule are read after the run has ended; earlier the status could
    // still be "running".
    wait_idle();
    const Json runs = list_runs("f");
    const Json schedule = schedule_now("f");
    if (*c.trigger == '\0') {
      EXPECT_EQ(calls(), before);
      EXPECT_EQ(runs.size(), 0u);
      EXPECT_FALSE(schedule.contains("last_run"));
    } else {
      EXPECT_EQ(calls(), before + 1);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0]["trigger"], c.trigger);
      EXPECT_EQ(runs[0]["status"], "done");
      EXPECT_EQ(schedule.value("last_run", Json()), runs[0]["started"]);
    }
    EXPECT_EQ(schedule.value("next_run", Json("")), c.next_run);
    // The text "false" turns the schedule off but stays in the file as text, so this row expects
    // the string and not a boolean.
    const bool left_as_sent = std::string(c.name).find("text false") != std::string::npos;
    EXPECT_EQ(schedule.value("enabled", Json()), left_as_sent ? Json("false") : Json(c.enabled));
    // Matches one row by its name. The row that runs first and then finds no next time is named
    // differently, so its error text is not compared.
    if (std::string(c.name).find("cannot be placed") != std::string::npos) {
      EXPECT_EQ(schedule.value("error", Json()), "Unknown schedule 'yearly'.");
    }
    if (std::string(c.name).find("crafted") != std::string::npos) {
      EXPECT_EQ(schedule.value("error", Json()), "interval must be a whole number from 1 to 10,000, not \"1e+18\".");
    }
    delete_flow("f");
  }
}

// One row of the retry test. `calls` is the total number of attempts, the first included, so two
// retries that all fail give 3 calls and 2 waits.
struct RetryCase {
  const char* name;
  const char* trigger;
  const char* schedule;
  int failures;
  int calls;
  const char* status;
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(SchedulerTest, RetriesFailedScheduledRuns) {
  // Nine failures are more than any row can use up, which makes every attempt fail. The first row
  // names no wait and so shows the default of 30 seconds; the second sets 5 and succeeds on
  // attempt 2.
  const std::vector<RetryCase> cases = {
      {"a run that keeps failing makes every attempt", "schedule", R"({"enabled": true, "retries": 2})", 9, 3,
       "failed", {30s, 30s}},
      {"a retry that works ends the run", "missed", R"({"enabled": true, "retries": 2, "retry_wait_seconds": 5})", 1,
       2, "done", {5s}},
      {"a run by hand is never retried", "manual", R"({"enabled": true, "retries": 2})", 9, 1, "failed", {}},
      {"no retries by default", "schedule", R"({"enabled": true})", 9, 1, "failed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_flow("f", json_of(c.schedule));
    {
      // Clears what the previous row left behind, such as the 6 failures remaining of 9 after
      // three attempts.
      std::lock_guard lock(fakes_->mutex);
      fakes_->calls = 0;
      fakes_->waits.clear();
      fakes_->records_at_wait.clear();
      fakes_->failures_left = c.failures;
      fakes_->last_flow = *get_flow("f");
    }
    // Returns the new run's record without waiting for the run to end; its id is used to find the
    // final record afterwards.
    const Json record = *scheduler_->run_flow_async(*get_flow("f"), c.trigger);
    wait_idle();
    const Json run = *get_run("f", record["id"]);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(run["status"], c.status);
    EXPECT_EQ(run["attempt"], c.calls);
    EXPECT_EQ(fakes_->waits, c.waits);
    // The record is already stored as "retrying" when the wait begins, and still carries the
    // number of the attempt that failed: 1 at the first wait, 2 at the second.
    for (std::size_t i = 0; i < fakes_->records_at_wait.size(); ++i) {
      EXPECT_EQ(fakes_->records_at_wait[i]["status"], "retrying");
      EXPECT_EQ(fakes_->records_at_wait[i]["attempt"], static_cast<int>(i) + 1);
    }
    // A notice stands for a failed run and not for a failed attempt, so three failing attempts
    // leave one.
    const Json notices = scheduler_->notices();
    if (std::string(c.status) == "failed") {
      EXPECT_EQ(run["error"], "Step Load: boom");
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0], (Json{{"flow_id", "f"}, {"flow_name", "Flow f"}, {"run_id", record["id"]},
                                  {"error", "Step Load: boom"}, {"at", "2025-03-07T10:00:00"}}));
    } else {
      EXPECT_EQ(run["error"], nullptr);
      EXPECT_EQ(notices.size(), 0u);
    }
    scheduler_->drop_notices("f");
    EXPECT_EQ(scheduler_->notices().size(), 0u);
    delete_flow("f");
  }
}

TEST_F(SchedulerTest, NeverRunsOneFlowTwiceAtOnce) {
  auto gate = std::make_shared<Gate>();
  fakes_->gate = gate;
  // The flow is due as well, so check() below has a reason to start it and must hold back because
  // it is already running.
  put_flow("f", json_of(R"({"enabled": true, "next_run": "2025-03-07T09:59:00"})"));
  const auto first = scheduler_->run_flow_async(*get_flow("f"));
  ASSERT_TRUE(first);
  EXPECT_EQ(scheduler_->run_flow_async(*get_flow("f"), "schedule"), std::nullopt);
  scheduler_->check();
  EXPECT_EQ(scheduler_->running(), std::vector<std::string>{"f"});
  EXPECT_TRUE(scheduler_->is_running("f"));
  gate->open();
  wait_idle();
  // Of the three tries to start it, one by hand, one as "schedule" and one by check(), a single
  // run came out.
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(list_runs("f").size(), 1u);
  // Once the run has ended the same flow can start again.
  EXPECT_TRUE(scheduler_->run_flow_async(*get_flow("f")));
}

// The program's busy check holds back an update while a flow runs, however the run was started.
TEST_F(SchedulerTest, ARunningFlowCountsAsALongJobUntilItEnds) {
  using server::shared::running_long_jobs;
  ASSERT_EQ(running_long_jobs(), std::vector<std::string>{});
  auto gate = std::make_shared<Gate>();
  fakes_->gate = gate;
  put_flow("f", json_of(R"({"enabled": true, "next_run": "2025-03-07T09:59:00"})"));
  put_flow("g", Json::object());
  scheduler_->check();  // "f" is due
  ASSERT_TRUE(scheduler_->run_flow_async(*get_flow("g")));
  EXPECT_EQ(scheduler_->running(), (std::vector<std::string>{"f", "g"}));
  // Two flows are running, yet the list has one entry: the job is named by its kind and not once
  // per flow.
  EXPECT_EQ(running_long_jobs(), std::vector<std::string>{"data flow"});
  gate->open();
  wait_idle();
  EXPECT_EQ(running_long_jobs(), std::vector<std::string>{});

  // A run that fails still ends its job.
  fakes_->crash = true;
  fakes_->gate = nullptr;
  ASSERT_TRUE(scheduler_->run_flow_async(*get_flow("g")));
  wait_idle();
  EXPECT_EQ(running_long_jobs(), std::vector<std::string>{});
}

TEST_F(SchedulerTest, KeepsLiveProgressWhileARunIsInProgress) {
  auto gate = std::make_shared<Gate>();
  fakes_->gate = gate;
  put_flow("f", Json::object());
  const Json record = *scheduler_->run_flow_async(*get_flow("f"));
  const std::string run_id = record["id"];
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::optional<Json> live;
  // Progress arrives from the run's thread, so the test polls until the step reads "done". The
  // gate keeps the run from ending and its live entry from going away.
  while (std::chrono::steady_clock::now() < deadline) {
    live = scheduler_->live(run_id);
    if (live && live->at("steps").contains("a") && live->at("steps")["a"]["status"] == "done") break;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(live);
  // The live step has its counts but neither rows nor duck_types, and "a" appears once in the
  // order although it was reported twice.
  EXPECT_EQ(*live, json_of(R"({"steps": {"a": {"id": "a", "name": "Load", "status": "done", "rows_read": 2,
                                               "row_count": 2}}, "order": ["a"]})"));
  gate->open();
  wait_idle();
  // Live progress goes away when the run ends; from then on the stored record is the source.
  EXPECT_EQ(scheduler_->live(run_id), std::nullopt);
  const Json run = *get_run("f", run_id);
  EXPECT_EQ(run["steps"]["a"]["sample"], json_of(R"([{"n": 1}, {"n": 2}])"));
  EXPECT_EQ(run["rows"], json_of(R"({"read": 2})"));
  EXPECT_EQ(run["order"], json_of(R"(["a"])"));
  EXPECT_EQ(run["ms"], 5);
  EXPECT_EQ(run["ok"], true);
  EXPECT_EQ(run["finished"], "2025-03-07T10:00:00");
}

TEST_F(SchedulerTest, RunsTheResolvedCopyOfTheFlow) {
  save_flow(json_of(R"({"id": "f", "activities": [{"operatorId": "a", "settings": {"password": "pw-9"}}]})"));
  scheduler_->run_flow_async(*get_flow("f"));
  wait_idle();
  // The runner gets the flow with its password filled in, while the saved flow file does not
  // contain it.
  EXPECT_EQ(fakes_->last_flow["activities"][0]["settings"]["password"], "pw-9");
  EXPECT_EQ(file_text("flows/f.json").find("pw-9"), std::string::npos);
}

TEST_F(SchedulerTest, AFlowDeletedOrTurnedOffDuringItsRunIsNotWrittenBack) {
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "turned off");
    auto gate = std::make_shared<Gate>();
    fakes_->gate = gate;
    put_flow("f", json_of(R"({"enabled": true, "next_run": "2025-03-07T09:59:00"})"));
    scheduler_->check();
    ASSERT_TRUE(scheduler_->is_running("f"));
    if (deleted) {
      delete_flow("f");
    } else {
      // The due time stays as it was, so a write by the ending run would be seen as an added
      // last_run or a moved next_run.
      put_flow("f", json_of(R"({"enabled": false, "next_run": "2025-03-07T09:59:00"})"));
    }
    gate->open();
    wait_idle();
    if (deleted) {
      EXPECT_FALSE(get_flow("f"));
    } else {
      EXPECT_EQ(schedule_now("f"), json_of(R"({"enabled": false, "next_run": "2025-03-07T09:59:00"})"));
    }
    delete_flow("f");
  }
}

// A run whose flow was deleted once wrote its record back under the deleted id, so that a later
// flow given that id showed the deleted flow's run.
TEST_F(SchedulerTest, AFlowDeletedWhileItRunsLeavesNothingUnderItsId) {
  for (const char* trigger : {"manual", "schedule"}) {
    SCOPED_TRACE(trigger);
    auto gate = std::make_shared<Gate>();
    fakes_->gate = gate;
    put_flow("f", json_of(R"({"enabled": true, "retries": 2, "next_run": "2025-03-07T09:59:00"})"));
    const Json record = *scheduler_->run_flow_async(*get_flow("f"), trigger);
    delete_flow("f");
    gate->open();
    wait_idle();
    // The check comes after the run has ended, which is when its final record would have brought
    // the folder back.
    EXPECT_FALSE(std::filesystem::exists(store() / "runs" / "f"));
    EXPECT_EQ(scheduler_->notices().size(), 0u);
    const std::string ended = "[dataprep] run " + record["id"].get<std::string>() + " of flow f: This flow was deleted while it ran.";
    EXPECT_NE(std::find(fakes_->log.begin(), fakes_->log.end(), ended), fakes_->log.end());

    // Uses the same id again to show that the new flow starts with no runs, no last run and an
    // untouched schedule.
    put_flow("f", Json::object());
    EXPECT_EQ(list_runs("f").size(), 0u);
    EXPECT_EQ(list_flows()[0]["last_run"], nullptr);
    EXPECT_EQ(schedule_now("f"), Json::object()) << "the old run's schedule is not written into the new flow";
    delete_flow("f");
  }
  EXPECT_EQ(calls(), 2) << "a deleted flow's run is not retried";
}

// The engine stops at the step after the deletion: the flow's later steps write nothing.
TEST_F(SchedulerTest, ARunOnTheEngineStopsWhenItsFlowIsDeleted) {
  auto reading = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  run_on_the_engine_with_held_sources(release, reading);
  save_flow(json_of(R"({"id": "f", "activities": [
      {"operatorId": "a", "activityType": "file", "settings": {"path": "in.csv"}},
      {"operatorId": "b", "activityType": "file_write", "dependencies": ["a"], "settings": {"path": "out.csv"}}]})"));
  scheduler_->run_flow_async(*get_flow("f"));
  // Makes sure the deletion falls inside step "a". Without this wait the flow could be deleted
  // before the engine had reached it.
  reading->wait();
  delete_flow("f");
  release->open();
  wait_idle();
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "out.csv"));
  EXPECT_FALSE(std::filesystem::exists(store() / "runs" / "f"));
}

// The fifth flow at once waits for a database: its run stays "running" and says why.
TEST_F(SchedulerTest, ARunWaitingForADatabaseSaysSoAndStaysRunning) {
  auto release = std::make_shared<Gate>();
  run_on_the_engine_with_held_sources(release);
  std::vector<Json> records;
  // The bound is inclusive, so this starts one flow more than there are databases: with a limit of
  // 4, the ids run from f0 to f4.
  for (int i = 0; i <= kMaxOpenDatabases; ++i) {
    const std::string id = "f" + std::to_string(i);
    save_flow(Json{{"id", id}, {"activities", json_of(R"([{"operatorId": "a", "type": "file", "settings": {"path": "x"}}])")}});
    records.push_back(*scheduler_->run_flow_async(*get_flow(id)));
  }
  // The runs race for the databases, so any of them can be the one left waiting. It is found by
  // the "waiting" key in its live progress, not by its position.
  const auto waiting_run = [&]() -> std::optional<Json> {
    for (const auto& record : records)
      if (auto live = scheduler_->live(record["id"]); live && live->contains("waiting")) return record;
    return std::nullopt;
  };
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!waiting_run() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  const auto waiting = waiting_run();
  ASSERT_TRUE(waiting);
  const Json live = *scheduler_->live((*waiting)["id"]);
  EXPECT_EQ(live, json_of(R"({"steps": {}, "order": [], "waiting": "Waiting for another flow to finish."})"));
  EXPECT_EQ(get_run((*waiting)["flow_id"], (*waiting)["id"])->at("status"), "running");
  EXPECT_EQ(database_slot_counts().open, kMaxOpenDatabases);
  // All the sources wait at this one gate. Opening it lets the held runs finish and give up their
  // databases, after which the waiting run gets one and also ends as "done".
  release->open();
  wait_idle();
  for (const auto& record : records) EXPECT_EQ(get_run(record["flow_id"], record["id"])->at("status"), "done");
}

TEST_F(SchedulerTest, AFlowThatIsNoLongerSavedDoesNotStart) {
  put_flow("f", Json::object());
  // A copy taken before the deletion, like one a caller might still hold. The start is refused
  // before a run record is written.
  const Json flow = *get_flow("f");
  delete_flow("f");
  EXPECT_EQ(scheduler_->run_flow_async(flow), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(store() / "runs" / "f"));
}

TEST_F(SchedulerTest, WhateverEscapesARunStillFreesItsFlow) {
  struct Case {
    const char* name;
    const char* schedule;
    bool crash;
    const char* error;
  };
  // The first row throws from inside the runner. In the second the runner would succeed, but the
  // unreadable retries value fails the run with its own message.
  const std::vector<Case> cases = {
      {"the engine throws", R"({"enabled": true, "next_run": "2025-03-07T09:59:00"})", true, "engine broke"},
      {"retries is no number", R"({"enabled": true, "retries": "many", "next_run": "2025-03-07T09:59:00"})", false,
       "retries must be a whole number from 0 to 100, not \"many\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->crash = c.crash;
    put_flow("f", json_of(c.schedule));
    scheduler_->check();
    wait_idle();
    const Json runs = list_runs("f");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["status"], "failed");
    EXPECT_EQ(runs[0]["error"], c.error);
    EXPECT_FALSE(scheduler_->is_running("f"));
    // The due time moves on even though the run crashed, so the next check does not start the same
    // flow again straight away.
    EXPECT_EQ(schedule_now("f")["next_run"], "2025-03-08T09:00:00");
    bool logged = false;
    for (const auto& line : fakes_->log) logged |= line == std::string("[dataprep] run crashed: ") + c.error;
    EXPECT_TRUE(logged);
    delete_flow("f");
  }
}

TEST_F(SchedulerTest, KeepsTheLast20Notices) {
  // One failure for each of the 21 runs. A flow without a schedule runs by hand here, so no retry
  // uses up a second one.
  fakes_->failures_left = 21;
  put_flow("f", Json::object());
  std::vector<std::string> run_ids;
  for (int i = 0; i < 21; ++i) {
    run_ids.push_back((*scheduler_->run_flow_async(*get_flow("f")))["id"]);
    // Each run must end before the next start, because a flow that is still running is refused.
    wait_idle();
  }
  const Json notices = scheduler_->notices();
  ASSERT_EQ(notices.size(), 20u);
  // With 21 failures and room for 20, the oldest notice is dropped: the list begins with the
  // second run and ends with the last.
  EXPECT_EQ(notices[0]["run_id"], run_ids[1]);
  EXPECT_EQ(notices[19]["run_id"], run_ids[20]);
}

TEST_F(SchedulerTest, StartingMarksInterruptedRunsAndChecksAtOnce) {
  // Three records of an earlier session. "running" and "retrying" cannot still be true after a
  // start, so both become "failed"; "done" is left alone.
  save_run(json_of(R"({"id": "r1", "flow_id": "old", "status": "running"})"));
  save_run(json_of(R"({"id": "r2", "flow_id": "old", "status": "retrying"})"));
  save_run(json_of(R"({"id": "r3", "flow_id": "old", "status": "done"})"));
  put_flow("f", json_of(R"({"enabled": true, "next_run": "2025-03-07T09:59:00"})"));
  scheduler_->start();
  EXPECT_EQ(get_run("old", "r1")->at("status"), "failed");
  EXPECT_EQ(get_run("old", "r1")->at("error"), "interrupted");
  EXPECT_EQ(get_run("old", "r2")->at("status"), "failed");
  EXPECT_EQ(get_run("old", "r3")->at("status"), "done");
  // The first check runs apart from start(), so its run may begin a little later and has to be
  // waited for.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (calls() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(calls(), 1);
  // A second start() on a started scheduler must be harmless, and stop() must still return after
  // it.
  scheduler_->start();
  scheduler_->stop();
}

TEST_F(SchedulerTest, RunsAFlowOnTheRealEngine) {
  test::TempDir work("vt-dataprep-work");
  SchedulerSetup s;
  // The callback refers to the local folder, so the run has to be over before the test body ends;
  // wait_idle() below sees to that.
  s.run_flow = [&work](const Json& flow, const RunOptions& options) { return Engine(work.path()).run(flow, options); };
  scheduler_ = std::make_unique<Scheduler>(std::move(s));
  save_flow(json_of(R"({"id": "f", "activities": [{"operatorId": "a", "activityType": "rows",
                          "settings": {"rows": [{"n": 1}, {"n": 2}]}}]})"));
  const Json record = *scheduler_->run_flow_async(*get_flow("f"));
  wait_idle();
  const Json run = *get_run("f", record["id"]);
  EXPECT_EQ(run["status"], "done");
  EXPECT_EQ(run["rows"], json_of(R"({"read": 2})"));
  EXPECT_EQ(run["steps"]["a"]["row_count"], 2);
  EXPECT_EQ(run["steps"]["a"]["sample"].size(), 2u);
  // The saved step holds a count and a sample in place of the full rows.
  EXPECT_FALSE(run["steps"]["a"].contains("rows"));
}

TEST(SchedulerResults, FirstErrorAndRowsSummary) {
  struct Case {
    const char* name;
    const char* result;
    std::optional<std::string> first_error;
    const char* rows;
  };
  // In the second row both steps failed, but "b" comes first in the order and its name is empty,
  // so its id is used: "Step b: y". In the third, rows read are 3 + 2 = 5 and rejected 0 + 1 = 1.
  // A sum of zero leaves its key out.
  const std::vector<Case> cases = {
      {"nothing ran", R"({"ok": false, "error": "loop", "steps": {}})", std::nullopt, R"({})"},
      {"the first failure in run order, by name or id",
       R"({"order": ["b", "a"], "steps": {"a": {"status": "failed", "name": "A", "error": "x"},
           "b": {"status": "failed", "name": "", "error": "y"}}})",
       "Step b: y", R"({})"},
      {"sums of what steps report",
       R"({"order": ["a", "b", "c"], "steps": {"a": {"status": "done", "rows_read": 3}, "b": {"status": "done",
           "rows_read": 2, "rejected": 0}, "c": {"status": "done", "rows_written": 5, "rejected": 1}}})",
       std::nullopt, R"({"read": 5, "written": 5, "rejected": 1})"},
      {"rejected counts of zero give no key", R"({"order": ["a"], "steps": {"a": {"status": "done", "rejected": 0}}})",
       std::nullopt, R"({})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_error(json_of(c.result)), c.first_error);
    EXPECT_EQ(rows_summary(json_of(c.result)), json_of(c.rows));
  }
}

}  // namespace
}  // namespace vt::dataprep
