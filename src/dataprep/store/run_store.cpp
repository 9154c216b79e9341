/*
 * Keeps one JSON record per run in a folder per flow and hands back the newest for history lists.
 * Flow and run ids are cleaned before they form a path. A run id begins with its start time, so
 * file-name order stands for age, and pruning need not open a file. A separate sweep closes the
 * records that an ended process left unfinished.
 */
#include "dataprep/store/run_store.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/wall_clock.hpp"
#include "dataprep/store/store_files.hpp"
#include "dataprep/store/store_folder.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

// A flow's run files; sorted by name, which begins with the start time, they come oldest first.
fs::path runs_folder(const std::string& flow_id) { return store_folder() / "runs" / flow_id; }

}  // namespace

Json new_run(const Json& flow, const std::string& trigger, int attempt) {
  Json run = {{"id", new_run_id()},
              {"flow_id", flow.value("id", Json())},
              {"flow_name", flow.value("name", Json())},
              {"started", wall_clock::local_now_iso()},
              {"status", "running"},
              {"trigger", trigger},
              {"attempt", attempt},
              {"steps", Json::object()},
              {"order", Json::array()}};
  // Saved at once, so the run is on disk as "running" before the caller goes on. A flow whose id
  // cleans to nothing makes save_run throw, and no run is returned.
  save_run(run);
  return run;
}

void save_run(const Json& run) {
  const std::string flow_id = clean_id(run.value("flow_id", Json()));
  const std::string run_id = clean_id(run.value("id", Json()));
  if (flow_id.empty() || run_id.empty()) throw std::invalid_argument("a run record names its flow and its id");
  std::lock_guard lock(store_lock());
  // Creates the folder when it is missing, so a save after delete_flow would bring the flow's run
  // folder back. A run can compare times_deleted under the lock before it saves.
  write_json_file(runs_folder(flow_id) / (run_id + ".json"), run);
}

std::optional<Json> get_run(const Json& flow_id, const Json& run_id) {
  const std::string flow = clean_id(flow_id);
  const std::string run = clean_id(run_id);
  if (flow.empty() || run.empty()) return std::nullopt;
  auto record = read_json_file(runs_folder(flow) / (run + ".json"));
  if (!record || !record->is_object()) return std::nullopt;
  return record;
}

Json list_runs(const Json& flow_id, long long limit) {
  Json out = Json::array();
  const std::string flow = clean_id(flow_id);
  if (flow.empty()) return out;
  auto files = json_files_in(runs_folder(flow));
  // Names come oldest first, so the reversed list starts with the newest. Runs started in the same
  // second are ordered by their random digits.
  std::reverse(files.begin(), files.end());
  // A negative limit leaves out that many of the oldest names, as a slice would.
  const long long count = static_cast<long long>(files.size());
  // With 5 files, a limit of 2 takes 2, -2 takes 3 and -9 takes none.
  const long long take = limit >= 0 ? std::min(limit, count) : std::max(0LL, count + limit);
  for (long long i = 0; i < take; ++i) {
    const auto record = read_json_file(files[static_cast<std::size_t>(i)]);
    // A skipped file still uses up one place of `take`, so the list can be shorter than the limit
    // although older runs exist.
    if (!record || !record->is_object()) continue;
    Json entry = Json::object();
    // A key the record lacks becomes null, so all entries have the same keys.
    for (const char* key :
         {"id", "flow_id", "flow_name", "started", "finished", "ms", "status", "trigger", "attempt", "error", "rows"})
      entry[key] = record->value(key, Json());
    out.push_back(std::move(entry));
  }
  return out;
}

Json trim_result(const Json& result, std::size_t keep_rows) {
  Json out = Json::object();
  const auto steps = result.find("steps");
  if (steps == result.end() || !steps->is_object()) return out;
  for (const auto& [id, info] : steps->items()) {
    // An info that is not an object becomes an empty one, so its step still appears, with an empty
    // sample.
    Json trimmed = info.is_object() ? info : Json::object();
    Json sample = Json::array();
    if (const auto rows = trimmed.find("rows"); rows != trimmed.end() && rows->is_array()) {
      // The rows are copied before `rows` is erased, because the iterator points into `trimmed`.
      for (std::size_t i = 0; i < rows->size() && i < keep_rows; ++i) sample.push_back((*rows)[i]);
    }
    trimmed.erase("rows");
    trimmed.erase("duck_types");
    trimmed["sample"] = std::move(sample);
    out[id] = std::move(trimmed);
  }
  return out;
}

void prune_runs(const Json& flow_id, std::size_t keep) {
  const std::string flow = clean_id(flow_id);
  if (flow.empty()) return;
  std::lock_guard lock(store_lock());
  const auto files = json_files_in(runs_folder(flow));
  // Needed before the subtraction below, which is unsigned and would wrap. With 203 files and
  // `keep` 200, the loop removes indexes 0 to 2, the oldest.
  if (files.size() <= keep) return;
  for (std::size_t i = 0; i < files.size() - keep; ++i) {
    std::error_code ec;
    // A file that cannot be removed is passed over without an exception, and the loop goes on.
    fs::remove(files[i], ec);
  }
}

int mark_interrupted_runs(const std::function<bool(const std::string& flow_id)>& in_progress) {
  // Held for the whole sweep, so no save_run can land between reading a record and writing it
  // back. `in_progress` is called under this lock and may take the scheduler's lock, which comes
  // second.
  std::lock_guard lock(store_lock());
  int changed = 0;
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(store_folder() / "runs", ec)) {
    if (!folder.is_directory()) continue;
    const std::string flow_id = folder.path().filename().string();
    if (in_progress(flow_id)) continue;
    for (const auto& file : json_files_in(folder.path())) {
      auto record = read_json_file(file);
      if (!record || !record->is_object()) continue;
      const Json status = record->value("status", Json());
      if (status != "running" && status != "retrying") continue;
      (*record)["status"] = "failed";
      (*record)["ok"] = false;
      (*record)["error"] = "interrupted";
      // Writes to the file the record came from; save_run would build the path from the ids inside
      // the record instead.
      write_json_file(file, *record);
      ++changed;
    }
  }
  return changed;
}

}  // namespace vt::dataprep
