/*
 * Runs the two data-flow tools in this process when its data preparation has been initialised,
 * else posts the same call as a JSON-RPC message to the program on 127.0.0.1. Both handlers go
 * through forward_or_run, which chooses anew on each call. A forwarded call that brings no tool
 * result ends as an error result, whose text tells a time-out, a refused call and a program that
 * is not running apart.
 */
#include "mcp/flow_tools.hpp"

#include <chrono>
#include <cmath>

#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/setup/flow_setup.hpp"
#include "dataprep/setup/flow_status.hpp"
#include "dataprep/setup/setup_error.hpp"
#include "dataprep/setup/setup_format.hpp"
#include "mcp/tool_table.hpp"
#include "workspace/environment.hpp"

namespace vt::mcp {
namespace {

// A lost connection can take a moment to be noticed; a failure this close to the time-out is
// the time-out.
constexpr double kTimeoutMargin = 0.95;

// `run` is called inside the try, so a SetupError thrown by the work or by the formatting of its
// outcome becomes the text of an error result.
template <typename Run>
Json in_process(Run run) {
  try {
    return tool_result(run(), false);
  } catch (const dataprep::SetupError& refusal) {
    return tool_result(refusal.what(), true);
  }
}

// `tool` and `run` must be the same tool, once by its name in the other program and once as the
// function here; otherwise the work done would depend on the process that got the call.
Json forward_or_run(const char* tool, const Json& arguments, std::string (*run)(const Json&)) {
  if (!dataprep::initialised()) return forward_to_app(tool, arguments, server::env().port);
  return in_process([&] { return run(arguments); });
}

std::string setup_text(const Json& arguments) {
  return dataprep::format_setup(dataprep::setup_flow(arguments));
}

std::string status_text(const Json& arguments) {
  return dataprep::format_status(dataprep::flow_status(arguments));
}

}  // namespace

std::string timed_out_text(double timeout_s) {
  return "Veltrada did not answer within " + std::to_string(static_cast<long long>(std::lround(timeout_s))) +
         " seconds. The flow may still be set up and running there; check dataprep_flow_status.";
}

std::string refused_text(long status) {
  return "Veltrada on this computer refused the data-flow call (HTTP status " + std::to_string(status) +
         "). Try again; if it keeps happening, restart the Veltrada app.";
}

Json forward_to_app(const std::string& tool, const Json& arguments, int port, double timeout_s) {
  http::Request request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  request.headers = {{"Content-Type", "application/json"}};
  // A single message is sent per request, so a fixed id is enough and the id of the reply is not
  // compared.
  request.body = json_io::encode_answer(Json{{"jsonrpc", "2.0"},
                                             {"id", 1},
                                             {"method", "tools/call"},
                                             {"params", {{"name", tool}, {"arguments", arguments}}}});
  request.timeout_s = timeout_s;
  request.follow_redirects = false;
  const auto started = std::chrono::steady_clock::now();
  http::Response response;
  try {
    response = http::send(request);
  } catch (const http::NetworkError& error) {
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
    // With 200 seconds allowed the line is at 190: an error after 195 seconds is told as a
    // time-out, since the flow may have been started, and one after 2 seconds as the program not
    // running.
    if (waited.count() >= timeout_s * kTimeoutMargin) {
      log::line("mcp", "forwarded " + tool + " got no answer in time");
      return tool_result(timed_out_text(timeout_s), true);
    }
    return tool_result(dataprep::kNotRunningText, true);
  }
  if (!response.ok()) {
    log::line("mcp", "forwarded " + tool + " was answered with HTTP status " + std::to_string(response.status));
    return tool_result(refused_text(response.status), true);
  }
  const auto answer = json_io::parse(response.body);
  // The /mcp endpoint answers a message that has an id with JSON, so any other body is treated as
  // if the program were not there.
  if (!answer) return tool_result(dataprep::kNotRunningText, true);
  if (answer->is_object()) {
    const auto result = answer->find("result");
    // A null or empty result counts as none. The protocol's error, such as the one for an unknown
    // tool, is then encoded as the text of an error result; with neither, the fixed text below is
    // used.
    if (result != answer->end() && !result->is_null() && !result->empty()) return *result;
    const auto error = answer->find("error");
    if (error != answer->end() && !error->is_null()) return tool_result(json_io::encode_answer(*error), true);
  }
  return tool_result("Veltrada error", true);
}

Json tool_setup_flow(const Json& arguments) { return forward_or_run("dataprep_setup_flow", arguments, setup_text); }

Json tool_flow_status(const Json& arguments) { return forward_or_run("dataprep_flow_status", arguments, status_text); }

}  // namespace vt::mcp
