/*
 * Turns JSON outcomes, run records and status entries into the plain lines a client reads. A run
 * record is walked in its own step order, and each step becomes one line whose position is looked
 * up in the flow by operator id; the walk ends at the first failed step. The text of a run travels
 * inside the set-up outcome as run_text and is placed between the headline and the schedule.
 * Members are mostly read with a default, so an incomplete record still gives a text.
 */
#include "dataprep/setup/setup_format.hpp"

#include <vector>

#include "dataprep/engine/sql_build.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/setup/flow_setup.hpp"

namespace vt::dataprep {
namespace {

// The separator stands between entries and not after the last, so an empty list gives an empty
// text.
std::string join_lines(const std::vector<std::string>& lines, const char* separator = "\n") {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? separator : "") + lines[i];
  return out;
}

// A count stored as null or text is treated as absent, so it does not appear as a row count.
bool has_number(const Json& info, const char* key) {
  const auto it = info.find(key);
  return it != info.end() && it->is_number();
}

// Builds the line of one step. `failed` is set to true on a failure and otherwise left as it was,
// so the caller must start it at false. A step whose id is not in the flow keeps "?" as its
// position and the type from the run record.
std::string step_line(const Json& flow, const std::string& id, const Json& info, bool& failed) {
  std::string position = "?";
  std::string type = text_form(info.value("type", Json("")));
  const Json activities = flow.value("activities", Json::array());
  for (std::size_t i = 0; i < activities.size(); ++i) {
    if (!activities[i].is_object() || text_form(activities[i].value("operatorId", Json())) != id) continue;
    // Positions count from 1: a match at index 2 is shown as step 3.
    position = std::to_string(i + 1);
    type = text_form(activities[i].value("activityType", Json(type)));
    break;
  }
  const std::string label = "Step " + position + " (" + type + ")";
  if (info.value("status", Json()) == "failed") {
    failed = true;
    const Json error = info.value("error", Json());
    return label + " failed: " + (truthy(error) ? text_form(error) : "unknown error");
  }
  std::vector<std::string> parts;
  if (has_number(info, "rows_read")) parts.push_back(text_form(info["rows_read"]) + " rows read");
  if (has_number(info, "rows_written")) parts.push_back(text_form(info["rows_written"]) + " rows written");
  // row_count is a fallback for steps that report neither read nor written rows. With rows_read 10
  // and row_count 10 the line says "10 rows read"; with row_count alone it says "10 rows"; with no
  // counts it says "ok".
  if (parts.empty() && has_number(info, "row_count")) parts.push_back(text_form(info["row_count"]) + " rows");
  return label + ": " + (parts.empty() ? "ok" : join_lines(parts, ", "));
}

}  // namespace

std::string run_text(const Json& flow, const std::optional<Json>& record) {
  if (!record) return "The run did not start.";
  // This comes before the lines below because a run still going on has no final `ok` yet and would
  // read as FAILED.
  if (record->value("status", Json()) == "running")
    return "Still running after " + std::to_string(RUN_WAIT_SECONDS) +
           " seconds. Check dataprep_flow_status for the result.";
  std::vector<std::string> lines = {record->value("ok", Json(false)) == Json(true) ? "Ran: done" : "Ran: FAILED"};
  bool failed = false;
  const Json steps = record->value("steps", Json::object());
  for (const auto& id : record->value("order", Json::array())) {
    const std::string key = text_form(id);
    // A step without a usable entry gets an empty object, so the lookups in step_line fall back to
    // their defaults instead of throwing.
    const Json info = steps.is_object() && steps.contains(key) && steps[key].is_object() ? steps[key] : Json::object();
    lines.push_back(step_line(flow, key, info, failed));
    // Later steps in the order are not listed once one has failed.
    if (failed) break;
  }
  const Json error = record->value("error", Json());
  // The run's own error is added when no step line has reported a failure; otherwise the cause
  // could appear twice.
  if (record->value("ok", Json(false)) != Json(true) && truthy(error) && !failed) lines.push_back(text_form(error));
  return join_lines(lines);
}

std::string format_setup(const Json& outcome) {
  const std::string name = text_form(outcome.value("name", Json("")));
  std::vector<std::string> lines = {
      "Flow \"" + name + "\" " + (outcome.value("updated_existing", false) ? "updated" : "saved") + " (" +
      text_form(outcome.value("steps", Json(0))) + " steps). Open in Veltrada: Prep data > " + name + "."};
  // run_text is absent when no run was started or refused, and then the line is left out.
  if (outcome.contains("run_text")) lines.push_back(text_form(outcome["run_text"]));
  lines.push_back("Schedule: " + text_form(outcome.value("schedule_text", Json(""))) + ".");
  lines.push_back("flow_id: " + text_form(outcome.value("flow_id", Json(""))));
  return join_lines(lines);
}

std::string format_status(const Json& entries) {
  if (!entries.is_array() || entries.empty()) return "No flows yet.";
  std::vector<std::string> lines;
  for (const auto& entry : entries) {
    std::vector<std::string> types;
    for (const auto& type : entry.value("steps", Json::array())) types.push_back(text_form(type));
    const Json next = entry.value("next_run", Json());
    // One flow reads like: Sales (flow_id f1): file > where > file_write. Schedule: ..., next ...,
    // with "Running now." at the end while it runs.
    lines.push_back(text_form(entry.value("name", Json(""))) + " (flow_id " +
                    text_form(entry.value("flow_id", Json(""))) + "): " +
                    (types.empty() ? "no steps" : join_lines(types, " > ")) + ". Schedule: " +
                    text_form(entry.value("schedule_text", Json(""))) + (truthy(next) ? ", next " + text_form(next) : "") +
                    ". " + (entry.value("running", false) ? "Running now." : ""));
    for (const auto& run : entry.value("runs", Json::array())) {
      std::string line = "  " + text_form(run.value("started", Json())) + " " + text_form(run.value("status", Json())) +
                         " " + text_form(run.value("trigger", Json()));
      const Json rows = run.value("rows", Json());
      // Counts are shown when `rows` is a filled object; a side that is missing in it reads as 0.
      if (rows.is_object() && !rows.empty())
        line += ": " + text_form(rows.value("read", Json(0))) + " read, " + text_form(rows.value("written", Json(0))) +
                " written";
      const Json error = run.value("error", Json());
      if (truthy(error)) line += " " + text_form(error);
      lines.push_back(line);
    }
  }
  return join_lines(lines);
}

}  // namespace vt::dataprep
