// The flow routes: the list, one flow, save, delete, preview, run, schedule, export and import.
#include <mutex>

#include "common/input_values.hpp"
#include "common/url.hpp"
#include "common/wall_clock.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/routes/route_parts.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/secrets/secret_scope.hpp"
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/store_files.hpp"
#include "http/client_error.hpp"

namespace vt::dataprep {

namespace {

constexpr const char* kExportFormat = "veltrada-flow-1";
constexpr const char* kAlreadyRunning = "This flow is already running.";

// {flow: F} or F itself.
const Json& wrapped(const Json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_object() ? *found : body;
}

Json with_schedule_text(Json flow) {
  flow["schedule_text"] = describe(flow.value("schedule", Json::object()));
  return flow;
}

std::string id_text(const Json& value) { return value.is_null() ? std::string() : text_form(value); }

// Carries the stored flow's secret references into the sent flow, step by step.
void carry_flow_references(Json& flow) {
  if (!flow.contains("id") || (!flow["id"].is_string() && !flow["id"].is_number())) return;
  const auto stored = get_flow(flow["id"]);
  if (!stored || !stored->contains("activities") || !(*stored)["activities"].is_array()) return;
  if (!flow.contains("activities") || !flow["activities"].is_array()) return;
  for (auto& activity : flow["activities"]) {
    if (!activity.is_object() || !activity.contains("settings") || !activity["settings"].is_object()) continue;
    for (const auto& old : (*stored)["activities"]) {
      if (!old.is_object() || step_id(old) != step_id(activity)) continue;
      if (old.contains("settings") && old["settings"].is_object()) carry_references(activity["settings"], old["settings"]);
      break;
    }
  }
}

// The body's `sample`: rows shown per step, below 1 counting as 1. Throws InputError otherwise.
int sample_size(const Json& body) {
  const auto found = body.find("sample");
  if (found == body.end() || found->is_null()) return SAMPLE_ROWS;
  return static_cast<int>(input::read_count(*found, "sample", kListLimits));
}

// A sent flow keeps only the references to its own secrets (those saved under its id, and those
// its stored copy already names); every other one is emptied before anything is saved or filled
// in. A flow without an id owns none.
void keep_own_references(Json& flow) {
  if (!flow.is_object() || !flow.contains("activities")) return;
  drop_foreign_references(flow["activities"], flow_scope(flow.value("id", Json())));
}

// The stored flow that the query's `id` names; NotFound when there is none.
Json flow_of_query(const std::string& query) {
  const auto id = url::query_value(query, "id");
  const auto flow = id ? get_flow(Json(*id)) : std::nullopt;
  if (!flow) throw server::NotFound("That flow was not found.");
  return *flow;
}

}  // namespace

Json get_flows(const std::string&) {
  Json flows = list_flows();
  for (auto& flow : flows) flow = with_schedule_text(std::move(flow));
  return Json{{"flows", flows}, {"running", running_flow_ids()}};
}

Json get_flow_by_id(const std::string& query) { return with_schedule_text(flow_of_query(query)); }

Json post_flow(const Json& body) {
  Json flow = wrapped(body, "flow");
  if (!flow.contains("activities") || !flow["activities"].is_array()) {
    throw StepError("A flow needs a list of steps.");
  }
  std::lock_guard lock(store_lock());
  carry_flow_references(flow);
  keep_own_references(flow);
  for (auto& activity : flow["activities"])
    if (activity.is_object() && activity.contains("settings")) drop_leftover_masks(activity["settings"]);
  // The stored schedule stays: the scheduler may have moved it on since the screen loaded it.
  return with_schedule_text(save_flow(flow, ScheduleOnSave::keep_stored));
}

Json post_flow_delete(const Json& body) {
  const Json id = body.value("id", Json(nullptr));
  delete_flow(id);
  sched().drop_notices(clean_id(id));
  return Json{{"ok", true}};
}

Json post_preview(const Json& body) {
  Json flow = body.contains("flow") && body["flow"].is_object() ? body["flow"] : Json::object();
  const bool has_steps = flow.contains("activities") && flow["activities"].is_array() && !flow["activities"].empty();
  if (body.contains("id") && !body["id"].is_null() && !has_steps) {
    flow = get_flow(body["id"]).value_or(Json::object());
  }
  carry_flow_references(flow);
  keep_own_references(flow);
  RunOptions options;
  options.preview = true;
  options.sample = sample_size(body);
  if (body.contains("until") && !body["until"].is_null()) options.until = input::read_text(body["until"], "until");
  Json result = engine().run(resolve_flow(std::move(flow)), options);
  if (result.contains("steps")) {
    for (auto& [id, info] : result["steps"].items()) info.erase("duck_types");
  }
  return result;
}

Json post_run(const Json& body) {
  // No deletion between finding the flow and its run's first record.
  std::lock_guard lock(store_lock());
  const auto flow = get_flow(body.value("id", Json(nullptr)));
  if (!flow) throw server::NotFound("Save the flow first.");
  const std::string id = id_text((*flow)["id"]);
  if (sched().is_running(id)) throw server::Conflict(kAlreadyRunning);
  const auto record = sched().run_flow_async(*flow);
  if (!record) throw server::Conflict(kAlreadyRunning);
  return Json{{"run", *record}};
}

Json post_schedule(const Json& body) {
  std::lock_guard lock(store_lock());
  auto flow = get_flow(body.value("id", Json(nullptr)));
  if (!flow) throw server::NotFound("Save the flow first.");
  Json schedule = body.contains("schedule") && body["schedule"].is_object() ? body["schedule"] : Json::object();
  check_schedule(schedule);
  if (schedule_enabled(schedule)) {
    try {
      schedule["next_run"] = wall_clock::iso(next_run(schedule));
    } catch (const ScheduleError& error) {
      throw StepError(error.what());
    }
    schedule.erase("error");
  } else {
    schedule.erase("next_run");
  }
  (*flow)["schedule"] = schedule;
  const Json saved = save_flow(*flow, ScheduleOnSave::as_sent);
  const Json stored = saved.value("schedule", Json::object());
  return Json{{"schedule", stored}, {"schedule_text", describe(stored)}};
}

Json get_export(const std::string& query) {
  const Json flow = flow_of_query(query);
  return Json{{"name", flow.value("name", Json(""))},
              {"activities", flow.value("activities", Json::array())},
              {"schedule", flow.value("schedule", Json::object())},
              {"format", kExportFormat}};
}

Json post_import(const Json& body) {
  const Json& document = wrapped(body, "flow");
  if (!document.contains("activities") || !document["activities"].is_array()) {
    throw StepError("That file has no steps in it.");
  }
  const std::string id = new_flow_id();
  Json activities = document["activities"];
  // The file names secrets of the flow it was exported from, which may be anybody's: only the
  // new flow's own (none yet) are kept.
  drop_foreign_references(activities, SecretScope{flow_secret_prefix(id, ""), {}, false});
  const Json name = document.contains("name") && !text_form(document["name"]).empty() && !document["name"].is_null()
                        ? document["name"]
                        : Json("Imported flow");
  Json flow = {{"id", id}, {"name", name}, {"activities", activities}, {"schedule", Json::object()}};
  return save_flow(flow, ScheduleOnSave::as_sent);
}

}  // namespace vt::dataprep
