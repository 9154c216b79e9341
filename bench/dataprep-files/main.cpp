// Times a flow that reads a generated 5,000,000-row CSV from the My folder, keeps the rows
// above a threshold, groups them and writes Parquet, run by the real program through POST
// /qvl/local/dataprep/run and polled until it ends, against the same SQL run directly on
// DuckDB in this process, the two taking turns. Prints both times, their ratio, the server's peak memory and the peak
// memory of the same SQL run alone in a process of its own (this program started again).
#include <duckdb.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/dataprep_run.hpp"
#include "common/json_io.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long long kRows = 5000000;
constexpr int kRounds = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool run_sql(duckdb_connection connection, const std::string& sql) {
  duckdb_result result;
  const bool ok = duckdb_query(connection, sql.c_str(), &result) == DuckDBSuccess;
  if (!ok) std::fprintf(stderr, "%s\n", duckdb_result_error(&result));
  duckdb_destroy_result(&result);
  return ok;
}

std::string direct_sql(const std::string& csv, const std::string& parquet) {
  return "COPY (SELECT grp, region, sum(amount) AS total, count(*) AS n FROM read_csv('" + csv +
         "', header=true, ignore_errors=true, null_padding=true) WHERE amount > 100 GROUP BY grp, region) TO '" +
         parquet + "' (FORMAT PARQUET, COMPRESSION snappy)";
}

// Runs the direct SQL in a fresh process and gives that process's peak memory in KiB.
long direct_peak_kib(const char* self, const std::string& csv, const std::string& parquet) {
  const char* argv[] = {self, "--direct-only", csv.c_str(), parquet.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--direct-only") {
    duckdb_database database;
    duckdb_connection connection;
    if (duckdb_open(nullptr, &database) != DuckDBSuccess || duckdb_connect(database, &connection) != DuckDBSuccess) {
      return 1;
    }
    const bool ok = run_sql(connection, direct_sql(argv[2], argv[3]));
    duckdb_disconnect(&connection);
    duckdb_close(&database);
    return ok ? 0 : 1;
  }
  vt::test::TempDir home("vt-bench-files");
  const auto my_folder = home.path() / "My Veltrada";
  std::filesystem::create_directories(my_folder);
  const std::string csv = (my_folder / "sales.csv").string();

  duckdb_database database;
  duckdb_connection connection;
  if (duckdb_open(nullptr, &database) != DuckDBSuccess || duckdb_connect(database, &connection) != DuckDBSuccess) {
    return 1;
  }
  std::printf("generating %lld rows...\n", kRows);
  if (!run_sql(connection, "COPY (SELECT i AS id, 'g' || (i % 1000) AS grp, 'r' || (i % 7) AS region, "
                           "(i % 977) * 1.25 AS amount, i % 50 AS qty FROM range(" + std::to_string(kRows) +
                               ") t(i)) TO '" + csv + "' (FORMAT CSV, HEADER true)")) {
    return 1;
  }

  vt::test::ServerProcess server(vt::bench::program_on(home.path()));
  const vt::Json flow = vt::json_io::parse(R"({"name": "Bench", "activities": [
    {"operatorId": "src", "activityType": "file", "settings": {"path": "My Veltrada/sales.csv"}},
    {"operatorId": "agg", "activityType": "transform", "dependencies": ["src"], "operations": {
      "where": [{"columnName": "amount", "operation": ">", "value": 100}],
      "group": [{"group_by": ["grp", "region"], "group_expressions": [
        {"operation": "sum", "value": "amount", "new_column_name": "total"},
        {"operation": "count", "value": "*", "new_column_name": "n"}]}]}},
    {"operatorId": "out", "activityType": "file_write", "dependencies": ["agg"],
     "settings": {"path": "My Veltrada/by_group.parquet"}}]})").value();
  // The run and the direct SQL take turns, so that a machine that slows down or speeds up during
  // the benchmark weighs on both alike; each figure is the median of the rounds.
  std::vector<double> run_times, direct_times;
  for (int round = 0; round < kRounds; ++round) {
    const vt::bench::TimedRun run = vt::bench::run_saved_flow(server, flow);
    if (run.record.value("status", "") != "done") {
      std::fprintf(stderr, "the run did not succeed: %s\n", vt::json_io::encode_answer(run.record).c_str());
      return 1;
    }
    run_times.push_back(run.seconds);
    const auto direct_start = Clock::now();
    if (!run_sql(connection, direct_sql(csv, (my_folder / "direct.parquet").string()))) return 1;
    direct_times.push_back(seconds_since(direct_start));
  }
  const long server_kib = vt::bench::peak_kib(server.pid());
  const long direct_kib = direct_peak_kib(argv[0], csv, (my_folder / "direct-alone.parquet").string());

  const double engine_seconds = median(run_times), direct_seconds = median(direct_times);
  std::printf("rounds: %d (median)\n", kRounds);
  std::printf("run route (flow of %lld CSV rows, filter, group, Parquet): %.3f s\n", kRows, engine_seconds);
  std::printf("DuckDB directly, same SQL:                               %.3f s\n", direct_seconds);
  std::printf("ratio run/direct: %.2f\n", engine_seconds / direct_seconds);
  std::printf("server peak memory: %.1f MiB; the direct SQL alone in a process: %.1f MiB\n", server_kib / 1024.0,
              direct_kib / 1024.0);
  std::printf("ratio peak memory server/direct: %.2f\n", static_cast<double>(server_kib) / direct_kib);
  duckdb_disconnect(&connection);
  duckdb_close(&database);
  return 0;
}
