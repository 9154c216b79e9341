#pragma once
// The run history of each flow: one JSON file per run in `.dataprep/runs/<flow id>/`, named by
// run id, so that the names sort by time. Safe from any thread: writers hold store_lock().
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::dataprep {

// A new record {id, flow_id, flow_name, started, status "running", trigger, attempt, steps {},
// order []}, already saved.
Json new_run(const Json& flow, const std::string& trigger = "manual", int attempt = 1);
// Writes the record to runs/<flow id>/<run id>.json. Throws on failure.
void save_run(const Json& run);
// The record, or nothing.
std::optional<Json> get_run(const Json& flow_id, const Json& run_id);
// Entries {id, flow_id, flow_name, started, finished, ms, status, trigger, attempt, error, rows}
// of the newest `limit` runs, newest first (unreadable ones left out).
Json list_runs(const Json& flow_id, long long limit = 50);
// The run's step infos without `rows` and `duck_types`, each with `sample`: its first
// `keep_rows` rows.
Json trim_result(const Json& result, std::size_t keep_rows = 25);
// Keeps the flow's `keep` newest run files and removes the others.
void prune_runs(const Json& flow_id, std::size_t keep = 200);

// Records that still say "running" or "retrying" although no run of this process writes them
// (the process that ran them ended) become "failed" with the error "interrupted". Runs of the
// flows for which `in_progress` answers true are left alone. Gives the number changed.
int mark_interrupted_runs(const std::function<bool(const std::string& flow_id)>& in_progress);

}  // namespace vt::dataprep
