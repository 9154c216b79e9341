// Times the database connector against PostgreSQL on this machine, through the real program:
// a flow reading 1,000,000 rows of 6 columns into a Parquet file, and one writing the Parquet
// rows into a new table with mode append, each run by POST /qvl/local/dataprep/run and polled
// until it ends. The floors, in the same program: COPY (SELECT ...) TO STDOUT (FORMAT csv)
// into a file that DuckDB's COPY turns into Parquet, and COPY ... FROM STDIN of that file.
#include <duckdb.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench/support/dataprep_run.hpp"
#include "common/json_io.hpp"
#include "support/database_servers.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Wide enough for the %lld formats that print it. The batched floor's label, 1,000 statements of
// 1,000 rows, also depends on this value.
constexpr long long kRows = 1000000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Saves and runs the flow, waiting for its end; its run time in seconds, or -1 on failure.
double run_flow(const vt::test::ServerProcess& server, const vt::Json& flow) {
  // A negative return is the failure signal that main tests, since a real run time cannot be below
  // zero.
  const vt::bench::TimedRun run = vt::bench::run_saved_flow(server, flow);
  const vt::Json& record = run.record;
  const double seconds = run.seconds;
  // Step times are printed before the status is checked, so a failed run still shows how far it
  // got.
  if (record.contains("steps") && record["steps"].is_object()) {
    for (const auto& [step, info] : record["steps"].items()) {
      std::printf("  step %s: %lld ms\n", step.c_str(), info.value("ms", 0LL));
    }
  }
  // A record without a status reads as an empty string and so counts as failed.
  if (record.value("status", "") != "done") {
    std::fprintf(stderr, "the run did not succeed: %s\n", vt::json_io::encode_answer(record).c_str());
    return -1;
  }
  return seconds;
}

// Takes over the result and clears it on every path, so callers can pass a libpq call straight in
// and must not use the result again. PQclear accepts null. The error text is read at once because
// the next command on the connection replaces it.
bool ok(PGconn* conn, PGresult* result, ExecStatusType wanted) {
  const bool good = result != nullptr && PQresultStatus(result) == wanted;
  if (!good) std::fprintf(stderr, "%s\n", PQerrorMessage(conn));
  PQclear(result);
  return good;
}

bool copy_out(PGconn* conn, const std::string& sql, const std::string& file) {
  if (!ok(conn, PQexec(conn, sql.c_str()), PGRES_COPY_OUT)) return false;
  std::ofstream out(file, std::ios::binary);
  char* buffer = nullptr;
  int length = 0;
  // With 0 as the last argument the call waits for data. It returns a positive length for each
  // piece, -1 at the end and -2 on an error; both negative values leave the loop, and the final
  // result below tells success from failure.
  while ((length = PQgetCopyData(conn, &buffer, 0)) > 0) {
    out.write(buffer, length);
    // libpq allocates a new buffer for each piece, so each must be freed before the next call
    // overwrites the pointer.
    PQfreemem(buffer);
  }
  return ok(conn, PQgetResult(conn), PGRES_COMMAND_OK);
}

bool copy_in(PGconn* conn, const std::string& sql, const std::string& file) {
  if (!ok(conn, PQexec(conn, sql.c_str()), PGRES_COPY_IN)) return false;
  std::ifstream in(file, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  // The last read is usually short and sets the fail state, yet gcount still holds its bytes. A
  // file of 2.5 MiB goes out as two full chunks and one of 524,288 bytes; the next read yields
  // zero and ends the loop. Chunks may cut a row in two, which COPY allows.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    if (PQputCopyData(conn, chunk.data(), static_cast<int>(in.gcount())) != 1) return false;
  }
  // A null message ends the copy normally, but only the result fetched afterwards says whether the
  // server accepted the rows.
  return PQputCopyEnd(conn, nullptr) == 1 && ok(conn, PQgetResult(conn), PGRES_COMMAND_OK);
}

// The same file sent as one COPY per `rows` lines, the way the connector's batches go.
bool copy_in_batches(PGconn* conn, const std::string& sql, const std::string& file, std::size_t rows) {
  std::ifstream in(file, std::ios::binary);
  std::string line, chunk;
  // The statement passed in for this path has no HEADER option, so the header line would otherwise
  // be read as a row.
  std::getline(in, line);  // the header
  std::size_t count = 0;
  // An empty chunk succeeds without a statement, which covers a row count that divides evenly:
  // 1,000,000 rows in batches of 1,000 leave nothing for the last call. With 2,500 rows that call
  // would send the remaining 500.
  auto send = [&] {
    if (chunk.empty()) return true;
    const bool good = ok(conn, PQexec(conn, sql.c_str()), PGRES_COPY_IN) &&
                      PQputCopyData(conn, chunk.data(), static_cast<int>(chunk.size())) == 1 &&
                      PQputCopyEnd(conn, nullptr) == 1 && ok(conn, PQgetResult(conn), PGRES_COMMAND_OK);
    chunk.clear();
    count = 0;
    return good;
  };
  while (std::getline(in, line)) {
    // getline drops the newline, so it is put back. Counting lines as rows works because no
    // generated value contains a line break.
    chunk += line + "\n";
    if (++count == rows && !send()) return false;
  }
  return send();
}

bool duck(const std::string& sql) {
  duckdb_database database;
  duckdb_connection connection;
  // A null path opens a new in-memory database for each call. Nothing needs to outlive it, since
  // the statement reads and writes files.
  duckdb_open(nullptr, &database);
  duckdb_connect(database, &connection);
  duckdb_result result;
  const bool good = duckdb_query(connection, sql.c_str(), &result) == DuckDBSuccess;
  if (!good) std::fprintf(stderr, "%s\n", duckdb_result_error(&result));
  // The result is destroyed even after a failed query, because it owns the error text, which must
  // be printed first.
  duckdb_destroy_result(&result);
  duckdb_disconnect(&connection);
  duckdb_close(&database);
  return good;
}

}  // namespace

int main() {
  vt::test::PostgresServer postgres;
  vt::test::TempDir home("vt-bench-db");
  const auto my_folder = home.path() / "My Veltrada";
  std::filesystem::create_directories(my_folder);
  std::printf("generating %lld rows in PostgreSQL...\n", kRows);
  // Row 3 becomes 'name 3', 0.75, 3, 2024-01-04, false. LIKE gives dst_floor the same columns
  // without the rows, ready for the direct copies.
  postgres.sql("CREATE TABLE src (id BIGINT, name TEXT, amount DOUBLE PRECISION, qty INTEGER, day DATE, flag BOOLEAN); "
               "INSERT INTO src SELECT i, 'name ' || i, i * 0.25, i % 1000, DATE '2024-01-01' + (i % 365), i % 2 = 0 "
               "FROM generate_series(1, " + std::to_string(kRows) + ") i; "
               "CREATE TABLE dst_floor (LIKE src)");
  // The floors use their own connection, separate from the program's.
  PGconn* conn = PQconnectdb(("postgresql://vt:" + std::string(vt::test::kDbPasswordInUrl) + "@127.0.0.1:" +
                              std::to_string(postgres.port()) + "/vt").c_str());
  if (PQstatus(conn) != CONNECTION_OK) return 1;

  vt::test::ServerProcess server(vt::bench::program_on(home.path()));
  const vt::Json read_flow = {
      {"name", "Read"},
      {"activities",
       {{{"operatorId", "src"}, {"activityType", "db_read"}, {"settings", {{"url", postgres.url()}, {"table", "src"}}}},
        {{"operatorId", "out"}, {"activityType", "file_write"}, {"dependencies", {"src"}},
         {"settings", {{"path", "My Veltrada/src.parquet"}}}}}}};
  const double read_seconds = run_flow(server, read_flow);
  // Reads the Parquet file that the first flow wrote, so the two flows must run in this order.
  const vt::Json write_flow = {
      {"name", "Write"},
      {"activities",
       {{{"operatorId", "pq"}, {"activityType", "file"}, {"settings", {{"path", "My Veltrada/src.parquet"}}}},
        {{"operatorId", "db"}, {"activityType", "db_write"}, {"dependencies", {"pq"}},
         {"settings", {{"url", postgres.url()}, {"table", "dst"}, {"mode", "append"}}}}}}};
  const double write_seconds = run_flow(server, write_flow);
  if (read_seconds < 0 || write_seconds < 0) return 1;

  const std::string csv = (home.path() / "floor.csv").string();
  // The clock covers both the export to CSV and its conversion to Parquet, since the flow it is
  // compared with also ends in a Parquet file. The CSV is then the input of both write floors.
  const auto read_floor_start = Clock::now();
  if (!copy_out(conn, "COPY (SELECT * FROM src) TO STDOUT (FORMAT csv, HEADER)", csv) ||
      !duck("COPY (SELECT * FROM read_csv('" + csv + "', header=true)) TO '" + (home.path() / "floor.parquet").string() +
            "' (FORMAT parquet)")) {
    return 1;
  }
  const double read_floor = seconds_since(read_floor_start);
  const auto write_floor_start = Clock::now();
  if (!copy_in(conn, "COPY dst_floor FROM STDIN (FORMAT csv, HEADER)", csv)) return 1;
  const double write_floor = seconds_since(write_floor_start);
  const auto batched_start = Clock::now();
  // Emptying the table gives the batched copy the same starting point as the single one. The time
  // of the TRUNCATE is counted in the batched floor.
  if (!ok(conn, PQexec(conn, "TRUNCATE dst_floor"), PGRES_COMMAND_OK) ||
      !copy_in_batches(conn, "COPY dst_floor FROM STDIN (FORMAT csv)", csv, 1000)) {
    return 1;
  }
  const double batched_floor = seconds_since(batched_start);
  PQfinish(conn);

  std::printf("read  %lld rows x 6 columns, PostgreSQL to Parquet, run route: %.3f s\n", kRows, read_seconds);
  std::printf("read  floor, COPY TO STDOUT csv + DuckDB COPY to Parquet:      %.3f s\n", read_floor);
  std::printf("write %lld rows, Parquet to PostgreSQL append, run route:     %.3f s\n", kRows, write_seconds);
  std::printf("write floor, COPY FROM STDIN csv:                              %.3f s\n", write_floor);
  std::printf("write the same as 1,000 COPY statements of 1,000 rows:          %.3f s\n", batched_floor);
  // Each ratio divides the program's time by the floor, so 1.00 means no overhead and 2.00 twice
  // the time.
  std::printf("ratio read: %.2f\n", read_seconds / read_floor);
  std::printf("ratio write: %.2f\n", write_seconds / write_floor);
  std::printf("ratio write to batched COPY: %.2f\n", write_seconds / batched_floor);
  return 0;
}
