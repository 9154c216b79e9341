// Times a flow whose one step reads 200 pages of 1,000 JSON records from a fake API on
// 127.0.0.1 (page numbers, stopped by the answer's page count), run by the real program
// through POST /qvl/local/dataprep/run and polled until it ends, against the floor: the same
// 200 pages fetched with one libcurl handle into files and loaded with one read_json in DuckDB
// in this process. Prints both times, their ratio and the server's peak memory.
#include <curl/curl.h>
#include <duckdb.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/dataprep_run.hpp"
#include "common/json_io.hpp"
#include "support/fake_http_server.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 200;
constexpr int kPerPage = 1000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One page's body: {"total_pages": 200, "data": [1,000 records]}.
std::string page_body(int page) {
  std::string body = "{\"total_pages\": " + std::to_string(kPages) + ", \"data\": [";
  for (int i = 0; i < kPerPage; ++i) {
    const long id = static_cast<long>(page) * kPerPage + i;
    if (i) body += ',';
    body += "{\"id\": " + std::to_string(id) + ", \"name\": \"customer " + std::to_string(id) +
            "\", \"amount\": " + std::to_string(id % 977) + ".25, \"active\": " + (id % 3 ? "true" : "false") +
            ", \"created\": \"2024-01-" + std::to_string(1 + id % 28) + "T10:00:00Z\"}";
  }
  return body + "]}";
}

size_t to_string(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

int main() {
  std::vector<std::string> bodies;
  for (int page = 1; page <= kPages; ++page) bodies.push_back(page_body(page));
  vt::test::FakeHttpServer api;
  api.on("GET", "/customers", [&](const vt::test::FakeRequest& request) {
    const auto at = request.query.find("page=");
    const int page = at == std::string::npos ? 1 : std::stoi(request.query.substr(at + 5));
    return vt::test::FakeReply::json(page >= 1 && page <= kPages ? bodies[page - 1] : "{\"data\": []}");
  });

  vt::test::TempDir home("vt-bench-http");
  vt::test::ServerProcess server(vt::bench::program_on(home.path()));
  const vt::Json flow = {
      {"name", "Bench"},
      {"activities",
       {{{"operatorId", "get"},
         {"activityType", "http_request"},
         {"settings",
          {{"url", api.base_url() + "/customers"},
           {"records_path", "data"},
           {"pagination",
            {{"enabled", true}, {"strategy", "page"}, {"total_pages_field", "total_pages"}, {"max_pages", kPages}}}}}}}}};
  const vt::bench::TimedRun run = vt::bench::run_saved_flow(server, flow);
  const vt::Json& record = run.record;
  const double run_seconds = run.seconds;
  if (record.value("status", "") != "done") {
    std::fprintf(stderr, "the run did not succeed: %s\n", vt::json_io::encode_answer(record).c_str());
    return 1;
  }

  // The floor: the same pages with one libcurl handle, then one read_json over them.
  const auto floor_start = Clock::now();
  CURL* curl = curl_easy_init();
  const auto folder = home.path() / "floor";
  std::filesystem::create_directories(folder);
  for (int page = 1; page <= kPages; ++page) {
    std::string body;
    const std::string url = api.base_url() + "/customers?page=" + std::to_string(page);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, to_string);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) return 1;
    std::ofstream(folder / ("page" + std::to_string(page) + ".json"), std::ios::binary) << body;
  }
  curl_easy_cleanup(curl);
  duckdb_database database;
  duckdb_connection connection;
  if (duckdb_open(nullptr, &database) != DuckDBSuccess || duckdb_connect(database, &connection) != DuckDBSuccess) return 1;
  duckdb_result result;
  const std::string sql = "CREATE TABLE customers AS SELECT unnest(data, recursive := true) FROM read_json('" +
                          (folder / "*.json").string() + "', maximum_object_size=67108864)";
  if (duckdb_query(connection, sql.c_str(), &result) != DuckDBSuccess) {
    std::fprintf(stderr, "%s\n", duckdb_result_error(&result));
    return 1;
  }
  duckdb_destroy_result(&result);
  const double floor_seconds = seconds_since(floor_start);
  duckdb_disconnect(&connection);
  duckdb_close(&database);

  const auto rows = record["steps"]["get"].value("rows_read", vt::Json(0));
  std::printf("run route (%d pages of %d JSON records, %s rows): %.3f s\n", kPages, kPerPage, rows.dump().c_str(),
              run_seconds);
  std::printf("libcurl and one read_json directly:                       %.3f s\n", floor_seconds);
  std::printf("ratio http flow: %.2f\n", run_seconds / floor_seconds);
  std::printf("server peak memory: %.1f MiB\n", vt::bench::peak_kib(server.pid()) / 1024.0);
  return 0;
}
