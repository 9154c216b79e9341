/*
 * Builds the status entries by walking the stored flow summaries, loading each flow that matches
 * the wanted name or id, and joining it with its schedule, its newest runs and the scheduler's
 * word on whether it runs now. The argument checks come before the walk, so a bad call fails
 * without reading a flow. Run errors pass through a rewrite that turns operator ids into step
 * positions, which is why the activities are gathered before the runs.
 */
#include "dataprep/setup/flow_status.hpp"

#include <algorithm>

#include "common/input_values.hpp"
#include "common/text.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/ops/statement_reading.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/setup/flow_setup.hpp"
#include "dataprep/setup/setup_error.hpp"
#include "dataprep/setup/setup_steps.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/run_store.hpp"

namespace vt::dataprep {
namespace {

constexpr long long kDefaultRuns = 5;
constexpr input::WholeRange kRunsRange{0, 1'000};

// `runs`: 5 when absent or 0; below 0 counts as 0. InputError (no set-up error) otherwise.
long long runs_wanted(const Json& arguments) {
  const auto it = arguments.find("runs");
  if (it == arguments.end() || !truthy(*it)) return kDefaultRuns;
  return input::read_count(*it, "runs", kRunsRange);
}

// The scheduler names a step that has no name by its operatorId; the client knows steps by
// their position.
std::string with_step_positions(std::string error, const Json& activities) {
  for (std::size_t i = 0; i < activities.size(); ++i) {
    // An activity at index 1 with operatorId "sab12cd" and type where turns "Step sab12cd: no
    // column" into "Step 2 (where) failed: no column".
    const std::string from = "Step " + text_form(activities[i].value("operatorId", Json())) + ":";
    const std::string to = "Step " + std::to_string(i + 1) + " (" +
                           text_form(activities[i].value("activityType", Json(""))) + ") failed:";
    // The search goes on after the inserted text, so the replacement is not scanned again and the
    // loop ends.
    for (std::size_t at = error.find(from); at != std::string::npos; at = error.find(from, at + to.size()))
      error.replace(at, from.size(), to);
  }
  return error;
}

}  // namespace

Json flow_status(const Json& arguments) {
  if (!initialised()) throw SetupError(kNotRunningText);
  // A blank name leaves `wanted` empty, which switches the filter below off.
  const std::string wanted = text::ascii_lower(text::trim(text_form(arguments.value("name", Json("")))));
  const long long runs = runs_wanted(arguments);
  Json entries = Json::array();
  for (const auto& summary : list_flows()) {
    const std::string id = text_form(summary.value("id", Json("")));
    const std::string name = text_form(summary.value("name", Json("")));
    if (!wanted.empty() && text::ascii_lower(name) != wanted && id != wanted) continue;
    // The summary may name a flow that can no longer be loaded; it is left out instead of failing
    // the whole answer.
    const auto flow = get_flow(id);
    if (!flow) continue;
    Json activities = Json::array();
    // Entries that are no objects are dropped here because value() throws on them, both below and
    // in with_step_positions.
    for (const auto& activity : flow->value("activities", Json::array()))
      if (activity.is_object()) activities.push_back(activity);
    Json types = Json::array();
    for (const auto& activity : activities) types.push_back(activity.value("activityType", Json("")));
    const Json schedule = flow->contains("schedule") && (*flow)["schedule"].is_object() ? (*flow)["schedule"]
                                                                                        : Json::object();
    Json run_entries = Json::array();
    // With a negative `runs` the store is not asked and the entry keeps an empty list.
    if (runs > 0) {
      for (const auto& run : list_runs(id, runs)) {
        const Json error = run.value("error", Json());
        run_entries.push_back(Json{{"id", run.value("id", Json())},
                                   {"started", run.value("started", Json())},
                                   {"finished", run.value("finished", Json())},
                                   {"status", run.value("status", Json())},
                                   {"trigger", run.value("trigger", Json())},
                                   {"rows", run.value("rows", Json())},
                                   {"error", error.is_string() ? Json(with_step_positions(error, activities)) : error}});
      }
    }
    // A next_run that is absent or empty is answered as null, so clients have one form to test.
    const Json next = schedule.value("next_run", Json());
    entries.push_back(Json{{"flow_id", id},
                           {"name", name},
                           {"steps", types},
                           {"schedule_text", describe(schedule)},
                           {"next_run", truthy(next) ? next : Json()},
                           {"running", sched().is_running(id)},
                           {"runs", run_entries}});
  }
  return entries;
}

}  // namespace vt::dataprep
