#include "dataprep/setup/flow_setup.hpp"

#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "common/input_values.hpp"
#include "common/text.hpp"
#include "common/wall_clock.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/engine.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/ops/statement_reading.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/secrets/secret_scope.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/setup/setup_error.hpp"
#include "dataprep/setup/setup_format.hpp"
#include "dataprep/setup/setup_secrets.hpp"
#include "dataprep/setup/setup_steps.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_files.hpp"

namespace vt::dataprep {
namespace {

constexpr const char* kAlreadyRunning = "This flow is already running. Check dataprep_flow_status.";

// Absent, null, "", 0 and false all mean "use the default".
bool unset(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || !truthy(*it);
}

// A whole number of the schedule argument in its range; InputError (no set-up error) otherwise.
long long whole_setting(const Json& schedule, const char* key, long long fallback, input::WholeRange range) {
  if (unset(schedule, key)) return fallback;
  return input::read_whole_number(schedule[key], std::string("schedule.") + key, range);
}

std::string text_setting(const Json& schedule, const char* key, const char* fallback) {
  return unset(schedule, key) ? fallback : text_form(schedule[key]);
}

// The stored flow whose name matches, under the store's lock.
std::optional<Json> flow_named(const std::string& name) {
  const std::string wanted = text::ascii_lower(name);
  for (const auto& summary : list_flows()) {
    if (text::ascii_lower(text::trim(text_form(summary.value("name", Json(""))))) != wanted) continue;
    if (auto flow = get_flow(summary["id"])) return flow;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> read_schedule_argument(const Json& arguments) {
  const auto it = arguments.find("schedule");
  if (it == arguments.end() || it->is_null() || *it == Json(false)) return std::nullopt;
  const Json given = *it == Json(true) ? Json::object() : *it;
  if (!given.is_object()) throw SetupError("schedule must be an object like {\"every\": \"day\", \"at\": \"07:00\"}.");
  const bool enabled = !given.contains("enabled") || given["enabled"].is_null() ||
                       input::read_boolean(given["enabled"], "schedule.enabled");
  Json schedule = {{"enabled", enabled},
                   {"every", text::ascii_lower(text_setting(given, "every", "day"))},
                   {"at", text_setting(given, "at", "09:00")},
                   {"interval", whole_setting(given, "interval", 1, kIntervalRange)},
                   {"day", text_setting(given, "day", "mon")},
                   {"retries", whole_setting(given, "retries", 0, kRetriesRange)},
                   {"retry_wait_seconds", whole_setting(given, "retry_wait_seconds", 30, kRetryWaitRange)},
                   {"catch_up", true}};
  if (!unset(given, "day_of_month"))
    schedule["day_of_month"] = whole_setting(given, "day_of_month", 1, kDayOfMonthRange);
  if (!unset(given, "cron")) schedule["cron"] = text_form(given["cron"]);
  static const std::regex kAt("^[0-9]{1,2}:[0-9]{2}$");
  if (!std::regex_match(schedule["at"].get<std::string>(), kAt)) throw SetupError("schedule.at must look like 07:00.");
  if (enabled) {
    try {
      schedule["next_run"] = wall_clock::iso(next_run(schedule));
    } catch (const ScheduleError& error) {
      throw SetupError(error.what());
    }
  }
  return schedule;
}

std::optional<Json> wait_for_run(const std::function<std::optional<Json>()>& read, std::chrono::milliseconds wait,
                                 std::chrono::milliseconds poll) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto record = read();
    if (record) {
      const Json status = record->value("status", Json());
      if (status == "done" || status == "failed") return record;
    }
    if (std::chrono::steady_clock::now() >= deadline) return record;
    std::this_thread::sleep_for(poll);
  }
}

Json setup_flow(const Json& arguments, const SetupOptions& options) {
  if (!initialised()) throw SetupError(kNotRunningText);
  const std::string name = clean_name(text_form(arguments.value("name", Json(""))), 120);
  if (name.empty()) throw SetupError("Give the flow a name.");
  const SetupSecrets secrets = read_setup_secrets(arguments.value("secrets", Json()));
  Json activities = build_activities(arguments.value("steps", Json()), available_connectors(default_engine_parts()));
  swap_secret_values(activities, secrets, [](const std::string& secret) {
    const auto value = get_secret(secret);
    return value && !value->empty();
  });
  const std::optional<Json> schedule = read_schedule_argument(arguments);

  // Everything is checked: only now are secrets stored, so a refused call changes nothing that
  // another flow uses.
  for (const auto& [secret, value] : secrets) set_secret(secret, Json(value));

  Json saved;
  bool updated_existing = false;
  {
    // From the lookup to the save, so that two calls with one new name make one flow.
    std::lock_guard lock(store_lock());
    Json flow;
    if (auto existing = flow_named(name)) {
      updated_existing = true;
      flow = Json{{"id", (*existing)["id"]},
                  {"name", name},
                  {"created", existing->value("created", Json())},
                  {"activities", activities},
                  {"schedule", existing->contains("schedule") && (*existing)["schedule"].is_object()
                                   ? (*existing)["schedule"]
                                   : Json::object()}};
    } else {
      flow = Json{{"name", name}, {"activities", activities}, {"schedule", Json::object()}};
    }
    if (schedule) flow["schedule"] = *schedule;
    // The names this tool stores are the call's to use; of the store's own names only those of
    // the flow being updated are, never another flow's or a connection's.
    SecretScope scope = flow_scope(flow.value("id", Json()));
    scope.tool_names = true;
    drop_foreign_references(flow["activities"], scope);
    saved = save_flow(flow, ScheduleOnSave::as_sent);
  }

  Json outcome = {{"flow_id", saved["id"]},
                  {"name", saved["name"]},
                  {"steps", saved["activities"].size()},
                  {"updated_existing", updated_existing},
                  {"schedule_text", describe(saved.value("schedule", Json::object()))}};
  if (arguments.contains("run_now") && arguments["run_now"] == Json(false)) return outcome;

  const std::string flow_id = text_form(saved["id"]);
  auto& scheduler = sched();
  std::optional<Json> record;
  if (!scheduler.is_running(flow_id)) record = scheduler.run_flow_async(saved);
  if (!record) {
    outcome["run_text"] = kAlreadyRunning;
    return outcome;
  }
  const Json run_id = (*record)["id"];
  const auto last = wait_for_run([&] { return get_run(flow_id, run_id); }, options.run_wait, options.poll);
  outcome["run_text"] = run_text(saved, last);
  return outcome;
}

}  // namespace vt::dataprep
