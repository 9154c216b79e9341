/*
 * Takes a flow's JSON to a run result: the activities are ordered, a database is opened for this
 * run alone, and each step goes through run_step with a shared RunContext that carries the two
 * connections, the run folder and the table names. Steps pass data to each other through tables in
 * that database, while the outcome of each goes into its own info object. A failed step does not
 * end the run; its dependents are skipped and unrelated steps still run. Setup order matters:
 * slot, folder, database, connections, then configuration.
 */
#include "dataprep/engine/engine.hpp"

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/json_io.hpp"
#include "common/wall_clock.hpp"
#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/database_write.hpp"
#include "dataprep/connectors/files_destination.hpp"
#include "dataprep/connectors/files_source.hpp"
#include "dataprep/connectors/http_fetch.hpp"
#include "dataprep/connectors/http_send.hpp"
#include "dataprep/engine/dag.hpp"
#include "dataprep/engine/database_slots.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/error_wording.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/engine/steps.hpp"
#include "dataprep/engine/table_names.hpp"
#include "dataprep/engine/work_folder.hpp"
#include "dataprep/ops/transform_table.hpp"

namespace vt::dataprep {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A fresh database for one run: spill files in the run folder, no extension fetched or loaded
// behind the flow's back, a share of the machine's memory and cores, and the configuration
// locked once the engine's settings are made, so that nothing a flow runs can change them.
duck::Database open_run_database() {
  // The limit is passed in whole KiB, rounded down, so 1536 bytes becomes "1KiB". Below 1024 bytes
  // the division would give 0, so no memory_limit is passed and DuckDB keeps its default.
  const DatabaseBounds bounds = run_database_bounds();
  std::vector<std::pair<std::string, std::string>> options = {{"autoinstall_known_extensions", "false"},
                                                              {"autoload_known_extensions", "false"},
                                                              {"threads", std::to_string(bounds.threads)}};
  // Memory beyond the limit spills to the run folder instead of failing.
  if (bounds.memory_bytes >= 1024) options.emplace_back("memory_limit", std::to_string(bounds.memory_bytes / 1024) + "KiB");
  return duck::Database::open_in_memory(options);
}

// Must run before any step. The lock has to be the last statement, because DuckDB refuses later
// SET statements once the configuration is locked.
void configure(duck::Connection& connection, duck::Connection& side, const std::filesystem::path& spill) {
  connection.execute("SET temp_directory = " + lit(spill.string()));
  // Lets DuckDB emit rows in any order, which saves memory on large tables. A query that depends
  // on row order therefore needs its own ORDER BY.
  connection.execute("SET preserve_insertion_order = false");
  // The zone belongs to each connection; the other settings to the database.
  for (duck::Connection* each : {&connection, &side}) each->execute("SET TimeZone = 'UTC'");
  connection.execute("SET lock_configuration = true");
}

// Overwrites the status, so it also turns a step already marked "done" into a failed one when its
// table cannot be described.
void fail(Json& info, const std::string& sentence) {
  info["status"] = "failed";
  info["error"] = sentence;
}

// Runs the step and records the outcome in `info`; true when it is done.
bool run_one(RunContext& context, const Json& activity, Json& info) {
  // Handlers are tried from top to bottom, so the two specific types stand before std::exception.
  // A StepError keeps its sentence unchanged, while the other failures are reworded. Nothing
  // thrown by the step leaves this function.
  try {
    Json note = run_step(context, activity);
    info["status"] = "done";
    // The note's entries are merged into info, and a key that is already there takes the note's
    // value.
    for (auto& [key, value] : note.items()) info[key] = value;
    return true;
  } catch (const StepError& error) {
    fail(info, error.what());
  } catch (const duck::Error& error) {
    fail(info, database_wording(error.what()));
  } catch (const std::exception& error) {
    fail(info, generic_wording(error.what(), "Unexpected error"));
  } catch (...) {
    fail(info, generic_wording("", "Unexpected error"));
  }
  return false;
}

}  // namespace

EngineParts default_engine_parts() {
  EngineParts parts;
  parts.connectors.read_file = connectors::read_into;
  parts.connectors.write_file = connectors::write_from;
  parts.connectors.read_database = connectors::read_database;
  parts.connectors.write_database = connectors::write_database;
  parts.connectors.fetch = web::fetch;
  parts.connectors.send = web::send;
  parts.transforms = standard_transforms();
  return parts;
}

Engine::Engine(const std::optional<std::filesystem::path>& work_folder, EngineParts parts)
    : work_folder_(prepare_work_folder(work_folder)), parts_(std::move(parts)) {}

Json Engine::run(const Json& flow, const RunOptions& options) const {
  const auto run_start = Clock::now();
  Json result = {{"ok", true},
                 {"preview", options.preview},
                 {"order", Json::array()},
                 {"steps", Json::object()},
                 {"started", wall_clock::now_seconds()}};

  // These are pointers into `flow`, as are those in by_id, so the flow must stay alive and
  // unchanged until the run ends.
  const auto activities = activities_of(flow);
  std::vector<std::string> ids;
  // An order that cannot be built ends the run before a slot is taken or a database opened. The
  // result then has `error`, an empty `steps` and no `ms`.
  try {
    ids = order(activities);
  } catch (const std::exception& error) {
    result["ok"] = false;
    result["error"] = error.what();
    return result;
  }
  std::map<std::string, const Json*> by_id;
  for (const Json* activity : activities) by_id[step_id(*activity)] = activity;

  // Declared first, so that the place is given back only once the database is closed.
  const DatabaseSlot slot(options.on_wait);
  // Locals are destroyed in reverse order: connections first, then the database, then the folder.
  // The folder thus outlives the database that spills into it.
  RunFolder folder(work_folder_);
  const auto spill = folder.path() / "spill";
  duck::Database database = open_run_database();
  duck::Connection connection(database);
  duck::Connection side(database);
  configure(connection, side, spill);

  RunContext context{connection, side, folder.path(), options.preview, parts_, step_tables(ids)};
  std::set<std::string> failed;
  for (const auto& id : ids) {
    const Json& activity = *by_id.at(id);
    const auto step_start = Clock::now();
    Json info = {{"id", id}, {"type", step_type(activity)}, {"name", step_name(activity)}, {"status", "running"}};
    if (options.on_step) options.on_step(info);

    bool done = false;
    const auto dependencies = step_dependencies(activity);
    // Skipped steps join `failed` too, so a skip travels down the chain: if A fails, B depends on
    // A and C on B, then B is skipped because of A and C because of B.
    const bool after_failure = std::any_of(dependencies.begin(), dependencies.end(),
                                           [&failed](const std::string& d) { return failed.count(d) != 0; });
    if (after_failure) {
      info["status"] = "skipped";
      info["error"] = "A step before this one failed.";
    } else {
      done = run_one(context, activity, info);
    }
    // Taken before the table is described, so the time covers the step's work and not the sampling
    // of its rows.
    info["ms"] = ms_since(step_start);
    if (done) {
      try {
        // A step counts as done only once its result table can be read. A database error here
        // marks it failed, and its dependents are then skipped.
        info.update(describe_table(connection, context.tables.at(id), options.sample));
      } catch (const duck::Error& error) {
        done = false;
        fail(info, database_wording(error.what()));
      }
    }
    if (!done) {
      failed.insert(id);
      if (!after_failure) result["ok"] = false;
    }
    result["steps"][id] = info;
    result["order"].push_back(id);
    if (options.on_step) options.on_step(info);
    // Tested after the step is recorded, so the named step is part of the result even if it failed
    // or was skipped. An id that matches no step lets the run go on to the end.
    if (options.until && *options.until == id) break;
  }
  result["ms"] = ms_since(run_start);
  return result;
}

Json run_flow_json(const Engine& engine, std::string_view flow_text, const RunOptions& options) {
  auto flow = json_io::parse(flow_text);
  if (!flow || !flow->is_object()) throw std::invalid_argument("bad json");
  return engine.run(*flow, options);
}

}  // namespace vt::dataprep
