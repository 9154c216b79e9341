// Times a flow of 100,000 inline rows of 10 columns through an SQL step that groups and sorts,
// run by the engine, against the same rows appended and queried through DuckDB's C API directly.
// Prints both times (median of several runs, the two taking turns), their ratio and the
// process's peak memory.
#include <duckdb.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/engine.hpp"

namespace {

constexpr int kRows = 100000;
constexpr int kRepeats = 5;
// Both sides run this same text, so each must offer the rows under the name data. The order ends
// with grp and region, which settles rows with equal totals and fixes the result order.
constexpr const char* kGroupAndSort =
    "SELECT grp, region, count(*) AS n, sum(amount) AS total, avg(score) AS avg_score, max(qty) AS max_qty "
    "FROM data GROUP BY grp, region ORDER BY total DESC, grp, region";

// The fields follow the column order of the table in run_direct, where values are appended by
// position.
struct Row {
  long long id;
  std::string grp, region;
  double amount;
  long long qty;
  bool flag;
  std::string day, name;
  double score;
  long long code;
};

std::string tagged(const char* prefix, long long n) {
  std::string text = prefix;
  text += std::to_string(n);
  return text;
}

std::vector<Row> make_rows() {
  std::vector<Row> rows;
  rows.reserve(kRows);
  // Row 12345 gets g45 and, from 12345 / 100 = 123, r3. Each of the 1,000 pairs receives 100 rows.
  for (int i = 0; i < kRows; ++i) {
    char day[16];
    // Days stop at 28, so the date is valid in every month: row 30 gives 2024-07-03. The text
    // takes 10 characters and its terminator, which fit in 16.
    std::snprintf(day, sizeof day, "2024-%02d-%02d", i % 12 + 1, i % 28 + 1);
    // 100 groups times 10 regions: 1,000 result rows.
    rows.push_back({i, tagged("g", i % 100), tagged("r", i / 100 % 10), (i % 977) * 1.25, i % 50, i % 3 == 0, day,
                    tagged("name ", i), (i % 101) / 7.0, (i * 7919LL) % 100003});
  }
  return rows;
}

vt::Json make_flow(const std::vector<Row>& rows) {
  vt::Json list = vt::Json::array();
  for (const auto& r : rows) {
    list.push_back({{"id", r.id}, {"grp", r.grp}, {"region", r.region}, {"amount", r.amount}, {"qty", r.qty},
                    {"flag", r.flag}, {"day", r.day}, {"name", r.name}, {"score", r.score}, {"code", r.code}});
  }
  // The step "grouped" depends on "rows", and its id is the key main uses to check the row count.
  return {{"activities",
           {{{"operatorId", "rows"}, {"type", "rows"}, {"settings", {{"rows", std::move(list)}}}},
            {{"operatorId", "grouped"}, {"type", "sql"}, {"dependencies", {"rows"}},
             {"settings", {{"query", kGroupAndSort}}}}}}};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ends the whole process on an error, because a floor from a partial run would make the ratio
// meaningless.
void check(duckdb_state state, const char* what) {
  if (state == DuckDBError) {
    std::fprintf(stderr, "direct run failed at %s\n", what);
    std::exit(1);
  }
}

void run_sql(duckdb_connection connection, const std::string& sql) {
  duckdb_result result;
  if (duckdb_query(connection, sql.c_str(), &result) == DuckDBError) {
    std::fprintf(stderr, "direct query failed: %s\n", duckdb_result_error(&result));
    std::exit(1);
  }
  duckdb_destroy_result(&result);
}

// The floor: one database, the rows appended into a typed table, the same query materialised,
// and the same first rows read back.
double run_direct(const std::vector<Row>& rows) {
  // The clock includes opening the database, loading the rows and closing it again, not just the
  // query.
  const auto start = std::chrono::steady_clock::now();
  duckdb_database database;
  duckdb_connection connection;
  // A null path means an in-memory database, so each repeat starts empty and CREATE TABLE never
  // meets a table left by the last one.
  check(duckdb_open(nullptr, &database), "open");
  check(duckdb_connect(database, &connection), "connect");
  run_sql(connection,
          "CREATE TABLE data (id BIGINT, grp VARCHAR, region VARCHAR, amount DOUBLE, qty BIGINT, flag BOOLEAN, "
          "day VARCHAR, name VARCHAR, score DOUBLE, code BIGINT)");
  duckdb_appender appender;
  check(duckdb_appender_create(connection, nullptr, "data", &appender), "appender");
  for (const auto& r : rows) {
    // Values go in by position, so these calls must match the order and number of columns in the
    // CREATE TABLE above. A row with too few values fails at duckdb_appender_end_row.
    duckdb_append_int64(appender, r.id);
    // The length is passed along, so DuckDB need not search for a terminator.
    duckdb_append_varchar_length(appender, r.grp.data(), r.grp.size());
    duckdb_append_varchar_length(appender, r.region.data(), r.region.size());
    duckdb_append_double(appender, r.amount);
    duckdb_append_int64(appender, r.qty);
    duckdb_append_bool(appender, r.flag);
    duckdb_append_varchar_length(appender, r.day.data(), r.day.size());
    duckdb_append_varchar_length(appender, r.name.data(), r.name.size());
    duckdb_append_double(appender, r.score);
    duckdb_append_int64(appender, r.code);
    check(duckdb_appender_end_row(appender), "append");
  }
  // Closing flushes the rows still buffered, so it has to come before the query, which could
  // otherwise miss some. Destroying the appender then frees it.
  check(duckdb_appender_close(appender), "close appender");
  duckdb_appender_destroy(&appender);
  run_sql(connection, std::string("CREATE TABLE grouped AS ") + kGroupAndSort);
  run_sql(connection, "SELECT * FROM grouped LIMIT 100");
  // The connection is released before the database it belongs to.
  duckdb_disconnect(&connection);
  duckdb_close(&database);
  return seconds_since(start);
}

// Sorts its own copy, so the caller's order stays. It needs at least one value; with five runs it
// returns element 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long peak_kib() {
  // On Linux ru_maxrss is in KiB. It is the highest value since the process started and does not
  // fall when memory is freed, so the moment of each call matters.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  const auto rows = make_rows();
  const vt::Json flow = make_flow(rows);
  // Taken once the rows and the flow exist, so the later peak can be set against the memory the
  // input alone needs.
  const long before_kib = peak_kib();
  const auto work = std::filesystem::temp_directory_path() / "vt-bench-dataprep";
  vt::dataprep::Engine engine(work);

  // Engine and floor take turns, so that a machine that slows down or speeds up during the
  // benchmark weighs on both alike.
  std::vector<double> engine_times, direct_times;
  long engine_peak_kib = 0;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const vt::Json result = engine.run(flow);
    engine_times.push_back(seconds_since(start));
    // Checks the result as well as the status: 100 groups times 10 regions must give 1,000 rows,
    // or the timing would describe different work.
    if (!result["ok"].get<bool>() || result["steps"]["grouped"]["row_count"] != 1000) {
      std::fprintf(stderr, "engine run failed: %s\n", result.dump().substr(0, 400).c_str());
      return 1;
    }
    // Read after the first engine run and before the first direct run. Any later and the peak
    // could include memory used by the direct run in this same process.
    if (i == 0) engine_peak_kib = peak_kib();
    // Uses the same rows the flow was built from, so both sides load identical data.
    direct_times.push_back(run_direct(rows));
  }

  const double engine_s = median(engine_times), direct_s = median(direct_times);
  std::printf("rows: %d, columns: 10, runs: %d (median)\n", kRows, kRepeats);
  std::printf("engine (inline rows -> SQL group and sort): %.1f ms\n", engine_s * 1000);
  std::printf("direct C API (appender -> same SQL):        %.1f ms\n", direct_s * 1000);
  std::printf("ratio engine/direct:                        %.2f\n", engine_s / direct_s);
  std::printf("peak memory: %.1f MiB after the engine runs (%.1f MiB with the flow built, before any run)\n",
              engine_peak_kib / 1024.0, before_kib / 1024.0);
  std::filesystem::remove_all(work);
  return 0;
}
