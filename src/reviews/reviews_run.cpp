/*
 * Prices a pipeline run, carries it out state by state and records how it went. run makes the
 * plan, and run_steps takes from it which states to read back from disk and which to ask Google
 * for; the reports of each state, the combined one and the ready answers are then written under
 * the My folder. Progress holds the record and mirrors it to the shared status as the steps pass.
 * Failures travel as exceptions up to run, which turns them into a failed record. The run lock is
 * held from start to finish.
 */
#include "reviews/reviews_run.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "reviews/area_report.hpp"
#include "reviews/pipelines.hpp"
#include "reviews/ready_answers.hpp"
#include "reviews/reviews_tables.hpp"
#include "reviews/run_status.hpp"

namespace vt::reviews {
namespace {

constexpr std::size_t kStateErrorChars = 200;
constexpr std::size_t kRunErrorChars = 300;

// Entries that are not strings are dropped, and a missing or non-array list gives no states: plan
// then counts 0 calls and run_steps refuses to go on.
std::vector<std::string> states_of(const Json& pipeline) {
  std::vector<std::string> states;
  auto it = pipeline.find("states");
  if (it == pipeline.end() || !it->is_array()) return states;
  for (const Json& code : *it)
    if (code.is_string()) states.push_back(code.get<std::string>());
  return states;
}

// A run's failure, its sentence shown as it is.
class RunFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "2025-03-01T09:30:00" → "20250301-093000".
std::string run_id(const std::string& iso_time) {
  std::string id;
  for (char c : iso_time) {
    if (c == 'T') id += '-';
    else if (c != '-' && c != ':') id += c;
  }
  return id;
}

// One state's places held in memory, saved or just fetched, so the report steps treat both alike.
struct PulledState {
  std::string code, name;
  Json places;
};

// The record of the run going, mirrored into the status record after every change.
class Progress {
 public:
  explicit Progress(Json record) : record_(std::move(record)) {}
  Json& record() { return record_; }
  void show(std::string_view step, const std::string& message) {
    step_ = step;
    message_ = message;
    publish();
  }
  void add_error(const std::string& text) {
    record_["errors"].push_back(text);
    publish();
  }
  void add_file(const std::string& relative) {
    record_["files"].push_back(relative);
    publish();
  }
  void count_done() {
    ++done_;
    publish();
  }
  // Works on a copy, so running, done, total, step and msg reach the status but not the record
  // kept in the run list. total counts every chosen state while done leaves out those skipped with
  // an error, so a run can end at 4 of 5.
  void publish() {
    Json status = record_;
    status["running"] = true;
    status["done"] = done_;
    status["total"] = record_["states"].size();
    status["step"] = step_;
    status["msg"] = message_;
    set_status(std::move(status));
  }

 private:
  Json record_;
  int done_ = 0;
  std::string step_ = std::string(kSteps[0]);
  std::string message_;
};

std::string relative_file(const fs::path& folder, const char* file) {
  return (folder / file).string();
}

// Checks what can be refused up front, then pulls and reports. A skipped state leaves an error in
// progress; a throw ends the run, and files written before it stay in place.
void run_steps(Store& store, const Json& pipeline, const std::string& trade, const std::string& key,
               const Json& the_plan, const places::Wait& wait, Progress& progress) {
  const std::vector<std::string> states = states_of(pipeline);
  if (states.empty()) throw RunFailure("Pick at least one state.");
  if (!is_trade(trade)) throw RunFailure("Unknown trade.");
  const int needed = the_plan["calls"].get<int>();
  if (needed > 0 && key.empty()) throw RunFailure("Add your Google key first.");
  // Must come before the cap check: with an unreadable ledger used_this_month is null, and reading
  // it as an int would throw a type error in place of this sentence.
  if (the_plan.contains("ledger_error")) throw RunFailure(the_plan["ledger_error"].get<std::string>());
  const int cap = the_plan["cap_month"].get<int>();
  if (!the_plan["fits_cap"].get<bool>())
    throw RunFailure("This run needs " + std::to_string(needed) + " Google calls and you have used " +
                     std::to_string(the_plan["used_this_month"].get<int>()) + " of your " +
                     std::to_string(cap) + " for this month. Raise the cap or pick fewer states.");

  const std::string phrase = search_phrase(trade);
  const auto& reuse = the_plan["reuse"];
  std::vector<PulledState> pulled;
  for (const std::string& code : states) {
    const Metro* metro = find_metro(code);
    if (!metro) throw RunFailure("Unknown state " + code + ".");
    const std::string name(metro->name);
    const bool reused = std::find(reuse.begin(), reuse.end(), Json(code)) != reuse.end();
    progress.show(kSteps[0], name + (reused ? ": reusing your pull" : ": asking Google"));
    if (reused) {
      pulled.push_back({code, name, store.raw_places(trade, code)});
    } else {
      // The cap is looked at again before every single call.
      const auto used = store.calls_used();
      if (!used) throw RunFailure(store.ledger_problem());
      // With a cap of 100 and 99 used, one state is asked for and the next finds 100 >= 100. Going
      // on instead of stopping lets later states with a saved pull still be used.
      if (*used >= cap) {
        progress.add_error(name + ": monthly cap reached");
        continue;
      }
      Json places;
      // Only the search is guarded, so its failure costs one state. A failure in note_call or
      // write_raw below goes up and fails the run.
      try {
        places = places::search(key, phrase + " in " + std::string(metro->city) + ", " + name,
                                metro->latitude, metro->longitude, wait);
      } catch (const std::exception& failure) {
        progress.add_error(name + ": " + utf8::first_chars(failure.what(), kStateErrorChars));
        continue;
      }
      // Counted before the pull is saved, so a failed save cannot leave an answered call out of
      // the ledger.
      store.note_call(trade + " " + code);
      progress.record()["calls"] = progress.record()["calls"].get<int>() + 1;
      store.write_raw(trade, code, std::string(metro->city), places);
      pulled.push_back({code, name, std::move(places)});
    }
    progress.count_done();
  }
  // Some skipped states are tolerated, but with none pulled there is nothing to report, and the
  // states' errors become the run's.
  if (pulled.empty()) {
    std::string joined;
    for (const Json& e : progress.record()["errors"])
      joined += (joined.empty() ? "" : "; ") + e.get<std::string>();
    throw RunFailure(joined.empty() ? "Google returned nothing." : joined);
  }

  progress.show(kSteps[1], "Tagging " + std::to_string(pulled.size()) + " states");
  const std::string today = store.today();
  const fs::path trade_folder = fs::path(kOutDir) / trade;
  for (const PulledState& state : pulled) {
    progress.show(kSteps[2], state.name);
    write_files(store.my_folder() / trade_folder / state.name,
                build_report(state.places, trade, state.name, today));
    progress.add_file(relative_file(trade_folder / state.name, kSummaryFile));
  }
  if (pulled.size() > 1) {
    Json combined = Json::array();
    // The first copy of an id stays: pulls [a, b] and [b, c] give a, b, c. Places without a string
    // id cannot be compared and are all kept.
    std::set<std::string> seen;
    for (const PulledState& state : pulled)
      for (const Json& place : state.places) {
        const Json id = place.is_object() ? place.value("id", Json()) : Json();
        if (id.is_string() && !seen.insert(id.get<std::string>()).second) continue;
        combined.push_back(place);
      }
    write_files(store.my_folder() / trade_folder,
                build_report(combined, trade, std::to_string(pulled.size()) + " states", today));
    progress.add_file(relative_file(trade_folder, kSummaryFile));
  }
  const fs::path answers_folder = fs::path(kOutDir) / kReadyAnswersDir;
  const ReportFiles answers = ready_answers(store);
  write_files(store.my_folder() / answers_folder, answers);
  for (const auto& [name, text] : answers)
    if (fs::path(name).extension() == ".md") progress.add_file((answers_folder / name).string());
}

}  // namespace

Json plan(const Store& store, const Json& pipeline, bool fresh) {
  // run falls back to the same trade. The two must agree, or the plan would look up the pulls of
  // one trade and run_steps read those of another.
  const std::string trade = json_io::text_member(pipeline, "trade").empty() ? "Plumbers" : json_io::text_member(pipeline, "trade");
  Json need = Json::array(), reuse = Json::array();
  for (const std::string& code : states_of(pipeline)) {
    // No age means the state must be asked for: fresh was set, or the pull is missing, unreadable
    // or undated. An age of 29 days is reused, 30 is not.
    const auto age = fresh ? std::nullopt : store.raw_age_days(trade, code);
    (age && *age < kReuseDays ? reuse : need).push_back(code);
  }
  const int calls = static_cast<int>(need.size());
  const int cap = cap_month(pipeline);
  const auto used = store.calls_used();
  Json out = {{"calls", calls}, {"need", need}, {"reuse", reuse}};
  if (used) {
    // Dollars for the calls of this run beyond the month's free ones, in whole cents.
    const int beyond = std::max(0, *used + calls - kGoogleFreeMonth) - std::max(0, *used - kGoogleFreeMonth);
    out["used_this_month"] = *used;
    out["cap_month"] = cap;
    out["fits_cap"] = *used + calls <= cap;
    out["google_free_month"] = kGoogleFreeMonth;
    // Taking away the month's earlier overrun leaves this run's share: with 2 free calls left and
    // 5 needed, 3 are paid and cost 3 * 4 / 100.0 = 0.12. Once the free calls are gone all 5 are
    // paid, 0.20.
    out["est_cost"] = beyond * 4 / 100.0;
  } else {
    out["used_this_month"] = nullptr;
    out["cap_month"] = cap;
    // False although the count is unknown, so a caller that tests only this member, as
    // scheduler_pass does, starts nothing.
    out["fits_cap"] = false;
    out["google_free_month"] = kGoogleFreeMonth;
    out["est_cost"] = nullptr;
    out["ledger_error"] = store.ledger_problem();
  }
  return out;
}

std::string over_cap_sentence(int needed, int used, int cap) {
  return "This run needs " + std::to_string(needed) + " Google calls and " + std::to_string(used) +
         " of your " + std::to_string(cap) +
         " are used this month. Raise the cap or pick fewer states.";
}

Json run(Store& store, const Json& pipeline, const std::string& key, bool fresh,
         const places::Wait& wait) {
  // A second caller is answered at once instead of queued, and leaves the status and the run list
  // alone. The lock lives until run returns, so the closing status is set before another run can
  // begin.
  std::unique_lock lock(run_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return Json{{"ok", false}, {"error", "A run is already going."}};

  const std::string trade = json_io::text_member(pipeline, "trade").empty() ? "Plumbers" : json_io::text_member(pipeline, "trade");
  const std::string started = wall_clock::iso(store.now());
  Json states = Json::array();
  for (const std::string& code : states_of(pipeline)) states.push_back(code);
  Progress progress(Json{{"id", run_id(started)}, {"pipeline", json_io::text_member(pipeline, "id")},
                         {"trade", trade}, {"states", states}, {"started", started},
                         {"calls", 0}, {"reused", 0}, {"status", "running"},
                         {"errors", Json::array()}, {"files", Json::array()}});
  try {
    // Planning sits inside the try because it can throw too, and that must also end as a failed
    // record.
    const Json the_plan = plan(store, pipeline, fresh);
    progress.record()["reused"] = the_plan["reuse"].size();
    progress.publish();
    run_steps(store, pipeline, trade, key, the_plan, wait, progress);
    progress.record()["status"] = progress.record()["errors"].empty() ? "done" : "done with problems";
  } catch (const std::exception& failure) {
    progress.record()["status"] = "failed";
    progress.record()["errors"].push_back(utf8::first_chars(failure.what(), kRunErrorChars));
  }

  Json record = progress.record();
  record["finished"] = wall_clock::iso(store.now());
  // A record that cannot be saved is only logged, so the status below still stops showing a run
  // and gives its outcome.
  try {
    store.add_run(record);
  } catch (const std::exception& failure) {
    log::line("pipelines", std::string("cannot record the run: ") + failure.what());
  }
  // Comes after add_run, so whoever sees running turn false finds a saved run already in the list.
  set_status(Json{{"running", false}, {"last", record}});
  return Json{{"ok", record["status"] != "failed"}, {"run", record}};
}

bool due(const Json& pipeline, wall_clock::LocalTime now) {
  const std::string schedule = json_io::text_member(pipeline, "schedule");
  const int days = schedule == "weekly" ? 7 : schedule == "monthly" ? 30 : 0;
  // Any other schedule, or none, gives 0 days and is never due.
  if (days == 0) return false;
  const auto last = wall_clock::parse_iso(json_io::text_member(pipeline, "last_run"));
  if (!last) return true;
  // Whole days count from the time of the last run, not from midnight: a weekly pipeline last run
  // on 1 March at 09:30 is at 6 days on 8 March at 09:29 and due a minute later.
  return std::chrono::floor<std::chrono::days>(now - *last).count() >= days;
}

}  // namespace vt::reviews
