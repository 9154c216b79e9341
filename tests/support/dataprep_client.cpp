/*
 * Calls the data-prep routes of a server over HTTP and turns each answer into a status with a JSON
 * body. The get and post helpers share one base path, one time limit and one conversion. run_flow
 * builds on them: it posts the start, takes the run id from the answer and polls the run's record
 * until it ends.
 */
#include "support/dataprep_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "common/json_io.hpp"

namespace vt::test {
namespace {

constexpr const char* kBase = "/qvl/local/dataprep/";
// Connector routes may wait on a slow database server; runs are polled, not waited on.
constexpr double kAnswerSeconds = 60;

DataprepReply reply_of(const RawResponse& r) {
  // A body that does not parse becomes a JSON string, so callers check is_object() before they
  // read fields.
  return {r.status, json_io::parse(r.body).value_or(Json("not JSON: " + r.body))};
}

}  // namespace

DataprepReply dataprep_get(const ServerProcess& server, const std::string& target) {
  return reply_of(http_request(server.port(), "GET", kBase + target, {}, "", kAnswerSeconds));
}

DataprepReply dataprep_post(const ServerProcess& server, const std::string& route, const std::string& body,
                            bool with_token) {
  std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
  if (with_token) headers.emplace_back("X-VT-Token", server.token());
  return reply_of(http_request(server.port(), "POST", kBase + route, headers, body, kAnswerSeconds));
}

DataprepReply dataprep_post(const ServerProcess& server, const std::string& route, const Json& body) {
  return dataprep_post(server, route, json_io::encode_answer(body));
}

Json wait_for_run(const ServerProcess& server, const std::string& flow_id, const std::string& run_id) {
  // 600 polls with 100 ms between them make about a minute, plus the time the requests take.
  for (int i = 0; i < 600; ++i) {
    const DataprepReply reply = dataprep_get(server, "run?flow=" + flow_id + "&id=" + run_id);
    // An answer without a status gives an empty string, which also ends the wait and hands that
    // answer to the caller.
    const std::string status = reply.body.is_object() ? reply.body.value("status", "") : "";
    if (status != "running" && status != "retrying") return reply.body;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the run did not end";
  return Json::object();
}

Json run_flow(const ServerProcess& server, const std::string& flow_id) {
  const DataprepReply started = dataprep_post(server, "run", Json{{"id", flow_id}});
  // EXPECT records a failure without returning, so a refused start still goes on to the poll.
  EXPECT_EQ(started.status, 200) << started.body;
  const std::string run_id = started.body.is_object() && started.body.contains("run")
                                 ? started.body["run"].value("id", "")
                                 : "";
  return wait_for_run(server, flow_id, run_id);
}

}  // namespace vt::test
