#pragma once
// The data-flow engine: runs one flow, step by step in dependency order, on a fresh in-memory
// DuckDB database, each step's rows one table, and reports every step.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "dataprep/connectors/connector.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

inline constexpr int PREVIEW_ROWS = 200;  // a preview reads at most this many rows per source
inline constexpr int SAMPLE_ROWS = 100;   // rows shown per step by default

// What the engine calls for the steps it does not run itself. A step whose connector or
// transform is missing fails with a sentence saying so.
struct EngineParts {
  Connectors connectors;
  Transforms transforms;
};

// The parts this build provides: the file connector and every transform builder.
EngineParts default_engine_parts();

struct RunOptions {
  bool preview = false;                        // sources capped, destinations write nothing
  int sample = SAMPLE_ROWS;                    // rows per step description (below 1: none)
  std::function<void(const Json&)> on_step;    // step info when a step starts and when it ends
  std::optional<std::string> until;            // stop after the step with this id
  // Called once when the run must wait for another run's or preview's database to close
  // before its own can open (kMaxOpenDatabases are open).
  std::function<void()> on_wait;
};

class Engine {
 public:
  // Prepares the work folder (see prepare_work_folder); throws when it cannot be used.
  explicit Engine(const std::optional<std::filesystem::path>& work_folder = std::nullopt,
                  EngineParts parts = default_engine_parts());

  // Runs the flow's `activities` (resolved: no secret references) on a database of its own,
  // opened within the bounds of run_database_bounds() once fewer than kMaxOpenDatabases are
  // open, and gives the run result:
  // `ok`, `preview`, `order`, `steps` (id to step info), `started`, and `ms`, or `error` when no
  // order can be built. Step failures are reported in the result; an exception of `on_step`
  // reaches the caller. Safe to call from several threads at once: runs share nothing but the
  // work folder.
  Json run(const Json& flow, const RunOptions& options = {}) const;

  const std::filesystem::path& work_folder() const { return work_folder_; }

 private:
  std::filesystem::path work_folder_;
  EngineParts parts_;
};

// Parses the text as a flow object and runs it on `engine`, giving the run result. Throws
// std::invalid_argument("bad json") when the text is not a JSON object.
Json run_flow_json(const Engine& engine, std::string_view flow_text, const RunOptions& options = {});

}  // namespace vt::dataprep
