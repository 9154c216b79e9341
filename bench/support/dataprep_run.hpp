#pragma once
// Running a flow through the real program's data-prep routes, as the benchmarks of data flows
// do: save it, start a run, poll the run until it ends; and the server's peak memory.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/json_io.hpp"
#include "support/server_process.hpp"

namespace vt::bench {

// The built program, started on the home folder given.
inline test::ServerOptions program_on(const std::filesystem::path& home) {
  test::ServerOptions options;
  options.home = home;
  options.program = std::filesystem::path(VT_BIN_DIR) / "veltrada";
  return options;
}

// POSTs to a data-prep route with the server's token; the answer's JSON (an empty object when
// it is none).
inline Json post_dataprep(const test::ServerProcess& server, const std::string& route, const Json& body) {
  const auto reply = test::http_request(server.port(), "POST", "/qvl/local/dataprep/" + route,
                                        {{"X-VT-Token", server.token()}, {"Content-Type", "application/json"}},
                                        json_io::encode_answer(body), 600);
  return json_io::parse(reply.body).value_or(Json::object());
}

struct TimedRun {
  double seconds = 0;  // from starting the run to seeing it ended
  Json record;         // the run record as it ended
};

// Saves the flow, runs it and waits for its end.
inline TimedRun run_saved_flow(const test::ServerProcess& server, const Json& flow) {
  const std::string id = post_dataprep(server, "flow", flow).value("id", "");
  const auto start = std::chrono::steady_clock::now();
  const std::string run_id = post_dataprep(server, "run", Json{{"id", id}})["run"].value("id", "");
  TimedRun run;
  for (;;) {
    const auto reply = test::http_request(server.port(), "GET", "/qvl/local/dataprep/run?flow=" + id + "&id=" + run_id);
    run.record = json_io::parse(reply.body).value_or(Json::object());
    const std::string status = run.record.value("status", "");
    if (status != "running" && status != "retrying") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

// A process's peak resident memory in KiB, from /proc; -1 when unknown.
inline long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace vt::bench
