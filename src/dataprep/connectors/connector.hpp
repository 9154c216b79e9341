#pragma once
// The engine's interface to the connectors: the file, database and HTTP modules fill these in.
// A call raises StepError for input the user must fix; any other failure is worded by the
// engine. Every call runs on the thread of the run that makes it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep {

// A preview's row cap (200), or none in a real run.
using RowCap = std::optional<std::size_t>;

struct FetchResult {
  std::vector<Json> rows;        // each a JSON object
  Json note = Json::object();    // url, pages, ...
};

struct Connectors {
  // Creates or replaces `table` with the rows of the file at `path` (at most `cap`); copies of
  // its records go into `run_dir`.
  std::function<void(duck::Connection&, const std::string& table, const std::string& path, const Json& settings,
                     RowCap cap, const std::filesystem::path& run_dir)>
      read_file;
  // Creates or replaces `table` with the rows of a database table or query; temporary files go
  // into `run_dir`.
  std::function<void(duck::Connection&, const std::string& table, const Json& settings, RowCap cap,
                     const std::filesystem::path& run_dir)>
      read_database;
  // Fetches rows from a web API: one page in a preview, cut to `cap`.
  std::function<FetchResult(const Json& settings, bool preview, RowCap cap)> fetch;
  // Write every row of `table` and give the write note. `table` reads the rows in the order the
  // flow gave them.
  std::function<Json(duck::Connection&, const std::string& table, const Json& settings)> write_file;
  std::function<Json(duck::Connection&, const std::string& table, const Json& settings,
                     const std::filesystem::path& run_dir)>
      write_database;
  std::function<Json(duck::Connection&, const std::string& table, const Json& settings)> send;
};

}  // namespace vt::dataprep
