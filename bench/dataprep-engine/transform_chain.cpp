// Times a chain of five transforms (where, cast, group, window, sort) over 1,000,000 generated
// rows, run by the engine as one transform step, against the hand-written SQL of the same chain
// run directly on DuckDB in the same process. Prints both times (median of several runs, the two
// taking turns), their ratio, and a checksum that shows both computed the same rows.
#include <duckdb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/engine.hpp"

namespace {

constexpr int kRepeats = 3;

// One row in 101 holds text that does not read as a number, so the cast report has work to do.
constexpr const char* kGenerate =
    "SELECT i AS id, 'g' || (i % 1000) AS grp, DATE '2024-01-01' + CAST(i % 365 AS INTEGER) AS day, "
    "CASE WHEN i % 101 = 0 THEN 'n/a' ELSE CAST((i % 977) * 1.25 AS VARCHAR) END AS amount, i % 50 AS qty "
    "FROM range(1000000) t(i)";

// What a developer would write for the same chain.
constexpr const char* kHandWritten =
    "WITH kept AS (SELECT * FROM src WHERE qty > 5), "
    "typed AS (SELECT * REPLACE (TRY_CAST(regexp_replace(amount, '[,\\s]', '', 'g') AS DOUBLE) AS amount) FROM kept), "
    "grouped AS (SELECT grp, day, sum(amount) AS sum_amount FROM typed GROUP BY grp, day) "
    "SELECT *, sum(sum_amount) OVER (PARTITION BY grp ORDER BY day ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) "
    "AS running_total FROM grouped ORDER BY grp, day";

// The same chain with every step a table of its own, as the engine keeps them.
constexpr const char* kStepByStep[] = {
    "CREATE TABLE kept AS SELECT * FROM src WHERE qty > 5",
    "CREATE TABLE typed AS SELECT * REPLACE (TRY_CAST(regexp_replace(amount, '[,\\s]', '', 'g') AS DOUBLE) AS amount) "
    "FROM kept",
    "CREATE TABLE grouped AS SELECT grp, day, sum(amount) AS sum_amount FROM typed GROUP BY grp, day ORDER BY grp, day",
    "CREATE TABLE windowed AS SELECT *, sum(sum_amount) OVER (PARTITION BY grp ORDER BY day ROWS BETWEEN UNBOUNDED "
    "PRECEDING AND CURRENT ROW) AS running_total FROM grouped",
    "CREATE TABLE chain AS SELECT * FROM windowed ORDER BY grp, day",
};

constexpr const char* kChecksum = "SELECT count(*), round(sum(running_total), 2) FROM ";

vt::Json make_flow() {
  return vt::Json::parse(R"({"activities":[
    {"operatorId":"seed","type":"rows","settings":{"rows":[{"seed":1}]}},
    {"operatorId":"src","type":"sql","dependencies":["seed"],"settings":{"query":")" +
                         std::string(kGenerate) + R"("}},
    {"operatorId":"chain","type":"transform","dependencies":["src"],"operations":{
      "where":[{"columnName":"qty","operation":"greater than","value":5}],
      "cast":[{"columnName":"amount","data_type":"double"}],
      "group":[{"columnName":["grp","day"],"operation":"sum","value":"amount"}],
      "window":[{"operation":"running_total","columnName":"grp","columnName_2":"day","value":"sum_amount",
                 "new_column_name":"running_total"}],
      "sort":[{"columnName":"grp"},{"columnName":"day"}]}},
    {"operatorId":"check","type":"sql","dependencies":["chain"],"settings":{"query":")" +
                         std::string(kChecksum) + R"(data"}}]})");
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

duckdb_result query(duckdb_connection connection, const std::string& sql) {
  duckdb_result result;
  if (duckdb_query(connection, sql.c_str(), &result) == DuckDBError) {
    std::fprintf(stderr, "direct query failed: %s\n", duckdb_result_error(&result));
    std::exit(1);
  }
  return result;
}

void run_sql(duckdb_connection connection, const std::string& sql) {
  duckdb_result result = query(connection, sql);
  duckdb_destroy_result(&result);
}

struct DirectRun {
  double seconds = 0;       // the one hand-written query
  double step_seconds = 0;  // the five tables one after the other
  std::string checksum;
};

// The floor: the same rows generated untimed on a database set up as the engine sets up its own,
// then the hand-written chain materialised once.
DirectRun run_direct() {
  duckdb_database database;
  duckdb_connection connection;
  if (duckdb_open(nullptr, &database) == DuckDBError || duckdb_connect(database, &connection) == DuckDBError) {
    std::fprintf(stderr, "could not open DuckDB\n");
    std::exit(1);
  }
  run_sql(connection, "SET preserve_insertion_order = false");
  run_sql(connection, "SET TimeZone = 'UTC'");
  run_sql(connection, std::string("CREATE TABLE src AS ") + kGenerate);
  DirectRun run;
  const auto start = std::chrono::steady_clock::now();
  run_sql(connection, std::string("CREATE TABLE chain AS ") + kHandWritten);
  run.seconds = seconds_since(start);
  run_sql(connection, "DROP TABLE chain");
  const auto steps_start = std::chrono::steady_clock::now();
  for (const char* step : kStepByStep) run_sql(connection, step);
  run.step_seconds = seconds_since(steps_start);
  duckdb_result result = query(connection, std::string(kChecksum) + "chain");
  char* count = duckdb_value_varchar(&result, 0, 0);
  char* sum = duckdb_value_varchar(&result, 1, 0);
  run.checksum = std::string(count) + " rows, total " + sum;
  duckdb_free(count);
  duckdb_free(sum);
  duckdb_destroy_result(&result);
  duckdb_disconnect(&connection);
  duckdb_close(&database);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string text_of(const vt::Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

int main() {
  const vt::Json flow = make_flow();
  const auto work = std::filesystem::temp_directory_path() / "vt-bench-dataprep-chain";
  vt::dataprep::Engine engine(work);

  std::vector<double> chain_times, run_times, direct_times, step_times;
  std::string engine_checksum, direct_checksum;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const vt::Json result = engine.run(flow);
    run_times.push_back(seconds_since(start));
    const vt::Json& chain = result["steps"]["chain"];
    if (!result["ok"].get<bool>()) {
      std::fprintf(stderr, "engine run failed: %s\n", result.dump().substr(0, 600).c_str());
      return 1;
    }
    // The step's own time: the five queries, their intermediate tables and the cast report.
    chain_times.push_back(chain["ms"].get<double>() / 1000.0);
    const vt::Json& row = result["steps"]["check"]["rows"][0];
    auto value = row.begin();
    engine_checksum = text_of(*value) + " rows, total " + text_of(*std::next(value));
    if (i == 0) {
      std::printf("cast report: %s values could not be converted\n", chain["could_not_convert"].dump().c_str());
    }
    // The floor takes its turn after each engine run, so that a machine that slows down or
    // speeds up during the benchmark weighs on both alike.
    const DirectRun direct = run_direct();
    direct_times.push_back(direct.seconds);
    step_times.push_back(direct.step_seconds);
    direct_checksum = direct.checksum;
  }

  const double chain_s = median(chain_times), direct_s = median(direct_times);
  std::printf("rows: 1000000 generated, chain: where, cast, group, window, sort; runs: %d (median)\n", kRepeats);
  std::printf("engine transform step (one query, cast report): %.1f ms\n", chain_s * 1000);
  std::printf("direct DuckDB (one hand-written query):       %.1f ms\n", direct_s * 1000);
  std::printf("ratio engine/direct:                          %.2f\n", chain_s / direct_s);
  std::printf("direct DuckDB, five tables one by one:        %.1f ms\n", median(step_times) * 1000);
  std::printf("whole engine run (generation, descriptions):  %.1f ms\n", median(run_times) * 1000);
  std::printf("checksum engine: %s; direct: %s\n", engine_checksum.c_str(), direct_checksum.c_str());
  std::filesystem::remove_all(work);
  return engine_checksum == direct_checksum ? 0 : 1;
}
