#include "dataprep/engine/row_load.hpp"

#include <fstream>
#include <stdexcept>

#include "common/crypto.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/sql_build.hpp"

namespace vt::dataprep {

namespace {

namespace fs = std::filesystem;

std::string random_name() {
  static const char* hex = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : crypto::random_bytes(16)) {
    name.push_back(hex[byte >> 4]);
    name.push_back(hex[byte & 15]);
  }
  return name + ".ndjson";
}

// Removes the rows file however the load ends.
struct FileRemover {
  fs::path path;
  ~FileRemover() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

template <typename Range>
void load_range(duck::Connection& connection, const std::string& table, const Range& rows, const fs::path& run_dir) {
  std::size_t objects = 0;
  for (const auto& row : rows) objects += row.is_object() ? 1 : 0;
  if (objects == 0) {
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT 1 AS " + kPlaceholderColumn +
                       " WHERE false");
    return;
  }
  FileRemover file{run_dir / random_name()};
  {
    std::ofstream out(file.path, std::ios::binary);
    if (!out) throw std::runtime_error("could not write the rows file " + file.path.string());
    for (const auto& row : rows) {
      if (!row.is_object()) continue;
      out << row.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    out.flush();
    if (!out) throw std::runtime_error("could not write the rows file " + file.path.string());
  }
  const std::string create = "CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_json(" +
                             reader_path_lit(file.path.string()) +
                             ", format='newline_delimited', union_by_name=true, sample_size=-1, "
                             "maximum_object_size=67108864";
  try {
    connection.execute(create + ")");
  } catch (const duck::Error&) {
    // Shapes the reader cannot type: keep nested values as JSON text.
    connection.execute(create + ", maximum_depth=1)");
  }
}

}  // namespace

void load_rows(duck::Connection& connection, const std::string& table, const Json& rows, const fs::path& run_dir) {
  if (!rows.is_array()) {
    load_range(connection, table, std::vector<Json>{}, run_dir);
    return;
  }
  load_range(connection, table, rows, run_dir);
}

void load_rows(duck::Connection& connection, const std::string& table, const std::vector<Json>& rows,
               const fs::path& run_dir) {
  load_range(connection, table, rows, run_dir);
}

}  // namespace vt::dataprep
