/*
 * Keeps each flow as one JSON file below the store folder and moves its secrets both ways: out of
 * the steps' settings on a save, back in for a run or a preview. Both directions find the settings
 * through the same helper, so a step is resolved in the place where it was stashed. Writers take
 * the store's lock, while readers go straight to the files. A deletion also raises a count kept in
 * memory, by which a run can notice that its flow went away.
 */
#include "dataprep/store/flow_store.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common/wall_clock.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_files.hpp"
#include "dataprep/store/store_folder.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameChars = 120;

fs::path flow_file(const std::string& id) { return store_folder() / "flows" / (id + ".json"); }

// The settings a step's connector is given: `settings` when present and not null; for sources
// and destinations without one, the object the flow reader takes from the operations (the
// entry under the type word, `call` or `settings`, the first element of a list). Secrets are
// stashed and filled in wherever the engine will read them.
Json* settings_value(Json& activity) {
  const auto it = activity.find("settings");
  // A null `settings` counts as absent, so a source or destination still falls through to its
  // operations.
  if (it != activity.end() && !it->is_null()) return &*it;
  const StepKind kind = step_kind(step_type(activity));
  if (!is_source(kind) && !is_destination(kind)) return nullptr;
  const auto operations = activity.find("operations");
  if (operations == activity.end() || !operations->is_object()) return nullptr;
  // The first truthy entry decides. With null under the type word and an object under `call`,
  // `call` is used; with a text under the type word the step has no settings, even if `call` holds
  // an object. front() needs at least one element and relies on the truthy test for that.
  for (const std::string& key : {step_type(activity), std::string("call"), std::string("settings")}) {
    const auto entry = operations->find(key);
    if (entry == operations->end() || !truthy(*entry)) continue;
    Json* chosen = entry->is_array() ? &entry->front() : &*entry;
    return chosen->is_object() ? chosen : nullptr;
  }
  return nullptr;
}

Json* activities_list(Json& flow) {
  const auto it = flow.find("activities");
  return it != flow.end() && it->is_array() ? &*it : nullptr;
}

// Deletions per flow id; read by run threads outside the store's lock, so guarded by its own.
struct Deletions {
  std::mutex mutex;
  std::map<std::string, std::uint64_t> counts;
};

// Built at the first call, which C++ makes thread-safe. The counts start at zero in each process
// and are not saved.
Deletions& deletions() {
  static Deletions record;
  return record;
}

// The sort key of a flow. A missing time gives the empty text, which is less than any other text
// and so comes last in a descending order.
std::string updated_key(const Json& flow) {
  const auto it = flow.find("updated");
  return it == flow.end() || !truthy(*it) ? std::string() : text_form(*it);
}

}  // namespace

Json summary(const Json& flow) {
  const std::string id = flow.contains("id") ? text_form(flow["id"]) : "";
  const auto activities = flow.find("activities");
  // Asks for the newest run file alone. When that one cannot be read, `last_run` stays null; an
  // older run does not take its place.
  const auto runs = id.empty() ? Json::array() : list_runs(id, 1);
  Json last_run = nullptr;
  if (!runs.empty()) {
    last_run = Json::object();
    for (const char* key : {"id", "status", "started", "ms", "error", "trigger"})
      last_run[key] = runs[0].value(key, Json());
  }
  const auto name = flow.find("name");
  const auto schedule = flow.find("schedule");
  return Json{{"id", flow.value("id", Json())},
              {"name", name != flow.end() && truthy(*name) ? *name : Json("Untitled")},
              {"updated", flow.value("updated", Json())},
              {"created", flow.value("created", Json())},
              {"steps", activities != flow.end() && activities->is_array() ? activities->size() : 0},
              {"schedule", schedule != flow.end() && truthy(*schedule) ? *schedule : Json::object()},
              {"last_run", last_run}};
}

Json list_flows() {
  std::vector<Json> flows;
  for (const auto& file : json_files_in(store_folder() / "flows")) {
    auto flow = read_json_file(file);
    if (flow && flow->is_object() && !flow->empty()) flows.push_back(std::move(*flow));
  }
  // Times compare as text: on the same day T10:00:00 comes before T09:59:59. The sort must be
  // stable, because equal keys keep the file-name order of json_files_in.
  std::stable_sort(flows.begin(), flows.end(),
                   [](const Json& a, const Json& b) { return updated_key(a) > updated_key(b); });
  Json out = Json::array();
  for (const auto& flow : flows) out.push_back(summary(flow));
  return out;
}

std::optional<Json> get_flow(const Json& flow_id) {
  // Cleaning comes before the path is built: "../a" becomes "a", so the lookup stays in the flows
  // folder.
  const std::string id = clean_id(flow_id);
  if (id.empty()) return std::nullopt;
  auto flow = read_json_file(flow_file(id));
  if (!flow || !flow->is_object()) return std::nullopt;
  return flow;
}

Json save_flow(const Json& flow, ScheduleOnSave schedule) {
  if (!flow.is_object()) throw std::invalid_argument("a flow is a JSON object");
  Json saved = flow;
  std::string id = clean_id(flow.value("id", Json()));
  // The id has to be settled before the steps are visited, since it is part of the prefix their
  // secrets are stored under.
  if (id.empty()) id = new_flow_id();
  saved["id"] = id;
  // One reading of the clock serves both fields, so a new flow has equal `created` and `updated`.
  const std::string now = wall_clock::local_now_iso();
  if (!truthy(saved.value("created", Json()))) saved["created"] = now;
  saved["updated"] = now;
  const Json name = saved.value("name", Json());
  saved["name"] = clean_name(truthy(name) ? text_form(name) : "Untitled flow", kNameChars);
  if (Json* activities = activities_list(saved)) {
    for (auto& activity : *activities) {
      if (!activity.is_object()) continue;
      // Changes the settings inside `saved`, not the caller's flow, and runs before the lock is
      // taken so that other writers need not wait for the secret store.
      if (Json* settings = settings_value(activity))
        stash_secrets(*settings, flow_secret_prefix(id, step_id(activity)));
    }
  }
  std::lock_guard lock(store_lock());
  // A damaged flow file of this id is never replaced unasked.
  const auto stored = read_for_writing(flow_file(id), StoreShape::object);
  // A stored flow without a schedule still wins: the sent schedule is replaced by an empty object.
  // A flow that is not stored yet keeps what was sent.
  if (schedule == ScheduleOnSave::keep_stored && stored) saved["schedule"] = stored->value("schedule", Json::object());
  write_json_file(flow_file(id), saved);
  return saved;
}

void write_flow_as_is(const Json& flow) {
  const std::string id = clean_id(flow.value("id", Json()));
  if (id.empty()) throw std::invalid_argument("a stored flow has an id");
  // The lock is recursive, so taking it again under a caller that already holds it does not block.
  // The cleaned id picks the file; the content goes in unchanged.
  std::lock_guard lock(store_lock());
  write_json_file(flow_file(id), flow);
}

// The explicit copy is a temporary, which selects the overload for rvalues. Passing `flow` itself
// would call this function again without end.
Json resolve_flow(const Json& flow) { return resolve_flow(Json(flow)); }

Json resolve_flow(Json&& flow) {
  Json resolved = std::move(flow);
  if (!resolved.is_object()) return resolved;
  if (Json* activities = activities_list(resolved)) {
    for (auto& activity : *activities) {
      if (!activity.is_object()) continue;
      if (Json* settings = settings_value(activity)) resolve_in_place(*settings);
    }
  }
  return resolved;
}

void delete_flow(const Json& flow_id) {
  const std::string id = clean_id(flow_id);
  if (id.empty()) return;
  std::lock_guard lock(store_lock());
  {
    // Counted under the store's lock and before the files go, so a run that checks under that lock
    // sees either the old count with the files untouched or the new count. The inner mutex is
    // taken second here and alone in times_deleted, so the two cannot deadlock.
    auto& record = deletions();
    std::lock_guard counting(record.mutex);
    ++record.counts[id];
  }
  const fs::path folder = store_folder();
  fs::remove(folder / "flows" / (id + ".json"));
  fs::remove_all(folder / "runs" / id);
}

std::uint64_t times_deleted(const std::string& flow_id) {
  auto& record = deletions();
  std::lock_guard lock(record.mutex);
  // Looks the id up as given, without cleaning it. find() adds no entry for an id that was never
  // deleted.
  const auto found = record.counts.find(flow_id);
  return found == record.counts.end() ? 0 : found->second;
}

}  // namespace vt::dataprep
