// The data-flow tools in a process without data preparation (as in the console program): the
// call goes to the desktop program's POST /mcp on 127.0.0.1, here a fake, and what comes back
// is passed on or turned into an error result.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "closed_port.hpp"
#include "common/json_io.hpp"
#include "dataprep/setup/flow_setup.hpp"
#include "dataprep/setup/flow_status.hpp"
#include "dataprep/setup/setup_error.hpp"
#include "mcp/flow_tools.hpp"
#include "mcp/message_handler.hpp"
#include "mcp/tool_table.hpp"
#include "support/fake_http_server.hpp"
#include "workspace/environment.hpp"

namespace vt::mcp {
namespace {

using test::FakeHttpServer;
using test::FakeReply;
using test::FakeRequest;

// Calls forward_to_app with an explicit port and checks both sides of it: the request a fake
// server recorded, and the tool result handed back to the caller. Failures of the far side are
// expected as ordinary results with isError true, each with a text that tells the causes apart.
// The last test goes one level up, to the tool functions, which take no port and rely on the
// environment set through server::initialise, and then to the dataprep operations, which throw
// instead.
constexpr const char* kNotRunning =
    "Veltrada is not running on this computer. Open the Veltrada app, then try again.";

Json text_result(const std::string& text, bool is_error) { return tool_result(text, is_error); }

TEST(FlowToolsForwarding, SendsOneToolsCallAndPassesTheResultOnUnchanged) {
  FakeHttpServer app;
  // The error flag and the unknown member "extra" must both survive, which a result rebuilt from
  // its known members would not show.
  const std::string result =
      R"({"content": [{"type": "text", "text": "Step 1: unknown step type 'x'."}], "isError": true, "extra": 1})";
  app.on("POST", "/mcp", FakeReply::json(R"({"jsonrpc": "2.0", "id": 1, "result": )" + result + "}"));
  const Json arguments = json_io::parse(R"({"name": "Orders", "steps": [{"type": "x"}], "secrets": {"k": "v"}})").value();
  EXPECT_EQ(forward_to_app("dataprep_setup_flow", arguments, app.port()), json_io::parse(result).value());

  const auto requests = app.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The guard on /mcp answers a foreign Origin with 403, so the forwarded call carries none.
  EXPECT_EQ(requests[0].header("Origin"), std::nullopt);
  EXPECT_EQ(json_io::parse(requests[0].body).value(),
            (Json{{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "tools/call"},
                  {"params", {{"name", "dataprep_setup_flow"}, {"arguments", arguments}}}}));
}

TEST(FlowToolsForwarding, AnAnswerWithoutAToolResultIsAnErrorResult) {
  struct Case {
    const char* name;
    FakeReply reply;
    Json expected;
  };
  // With status 200 the body decides: an error member is passed on as its JSON text, other JSON
  // without a usable result gives the general text, and a body that is not JSON counts as the
  // program not running. With 403 or 500 the status alone picks the text, whatever the JSON says.
  const Case cases[] = {
      {"a JSON-RPC error", FakeReply::json(R"({"jsonrpc": "2.0", "id": 1, "error": {"code": -32602, "message": "Unknown tool"}})"),
       text_result(R"({"code": -32602, "message": "Unknown tool"})", true)},
      {"an empty result and no error", FakeReply::json(R"({"jsonrpc": "2.0", "id": 1, "result": {}})"),
       text_result("Veltrada error", true)},
      {"a JSON answer that is no object", FakeReply::json("[1, 2]"), text_result("Veltrada error", true)},
      {"an answer that is not JSON", FakeReply{200, "<html>hello</html>", "text/html"}, text_result(kNotRunning, true)},
      {"the guard's refusal", FakeReply::json(R"({"error": "forbidden host"})", 403), text_result(refused_text(403), true)},
      {"a server failure", FakeReply::json(R"({"error": "failed"})", 500), text_result(refused_text(500), true)},
  };
  // Each case gets a fresh fake server, so no reply is left over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer app;
    app.on("POST", "/mcp", c.reply);
    EXPECT_EQ(forward_to_app("dataprep_flow_status", Json::object(), app.port()), c.expected);
  }
}

TEST(FlowToolsForwarding, NoDesktopProgramAnswersTheNotRunningText) {
  EXPECT_EQ(forward_to_app("dataprep_flow_status", Json::object(), test::closed_port()), text_result(kNotRunning, true));
}

TEST(FlowToolsForwarding, ASlowDesktopProgramIsNotCalledAbsent) {
  FakeHttpServer app;
  FakeReply slow = FakeReply::json(R"({"jsonrpc": "2.0", "id": 1, "result": {"content": [], "isError": false}})");
  // The reply takes 3 seconds and the limit passed below is 1 second, so the call gives up while
  // the server is still connected and working.
  slow.delay = std::chrono::milliseconds(3000);
  app.on("POST", "/mcp", slow);
  EXPECT_EQ(forward_to_app("dataprep_setup_flow", Json::object(), app.port(), 1),
            text_result(timed_out_text(1), true));
  // The wording is checked with 200 by calling the text function alone, which needs no waiting.
  EXPECT_EQ(timed_out_text(200),
            "Veltrada did not answer within 200 seconds. The flow may still be set up and running there; check "
            "dataprep_flow_status.");
}

TEST(FlowToolsForwarding, AProxyFromTheEnvironmentIsNeverUsed) {
  FakeHttpServer proxy;
  FakeHttpServer app;
  app.on("POST", "/mcp", FakeReply::json(R"({"jsonrpc": "2.0", "id": 1, "result": {"content": [], "isError": false}})"));
  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.base_url().c_str(), 1);
  // The result is kept so that both proxy variables are unset before anything is checked; they
  // belong to the whole process and would reach later tests.
  const Json result = forward_to_app("dataprep_flow_status", Json::object(), app.port());
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(result, (Json{{"content", Json::array()}, {"isError", false}}));
  // The right answer alone would not rule out a first attempt through the proxy; its empty request
  // list does.
  EXPECT_TRUE(proxy.requests().empty());
}

// Without data preparation in this process, both tools go to the port of this process's own
// setting, and the operations themselves refuse to run.
TEST(FlowToolsForwarding, ToolsOfAProcessWithoutDataPreparationForwardToItsOwnPort) {
  FakeHttpServer app;
  // The fake echoes the tool name it was sent, so each result below proves which name was
  // forwarded.
  app.on("POST", "/mcp", [](const FakeRequest& request) {
    const Json call = json_io::parse(request.body).value();
    return FakeReply::json(R"({"jsonrpc": "2.0", "id": 1, "result": {"content": [{"type": "text", "text": ")" +
                           call["params"]["name"].get<std::string>() + R"("}], "isError": false}})");
  });
  // Only the port differs from the environment as read, and it must be installed before the tools
  // are called.
  auto environment = server::read_environment();
  environment.port = app.port();
  server::initialise(environment);
  EXPECT_EQ(tool_setup_flow(Json{{"name", "x"}}), text_result("dataprep_setup_flow", false));
  EXPECT_EQ(tool_flow_status(Json::object()), text_result("dataprep_flow_status", false));
  EXPECT_EQ(app.requests().size(), 2u);

  // The unary plus turns each lambda into a plain function pointer; without it the two have
  // different types and the list would not compile.
  for (const auto& call : {+[] { dataprep::setup_flow(Json{{"name", "x"}}); },
                           +[] { dataprep::flow_status(Json::object()); }}) {
    // The fake program is still listening on the configured port, yet the operations throw the
    // not-running text: forwarding happens in the tool functions, not in here.
    try {
      call();
      ADD_FAILURE() << "ran without data preparation";
    } catch (const dataprep::SetupError& error) {
      EXPECT_STREQ(error.what(), kNotRunning);
    }
  }
}

}  // namespace
}  // namespace vt::mcp
