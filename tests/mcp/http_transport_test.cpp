// POST /mcp through the server's own dispatch: guard, no token, status per payload.
#include "mcp/http_transport.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace vt::mcp {
namespace {

// Builds requests by hand, passes them through test::dispatch in the test's own process, and
// compares status, body and headers with fixed values. Before each test the fixture installs an
// environment with a temporary home, port 9720 and the token "page-token", while the requests
// carry an empty token, so a 200 also shows that the route asks for none. Replies are compared as
// exact strings, so member order and spacing count.
class HttpTransport : public ::testing::Test {
 protected:
  void SetUp() override { test::install_test_environment(home_.path(), 9720, "page-token"); }
  test::TempDir home_{"vt-mcp-http"};
};

TEST_F(HttpTransport, AnswersEachPayloadWithItsStatus) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string reply;
  };
  // The status follows from whether there is something to answer. Any reply gives 200, even one
  // that holds an error; text that cannot be parsed gives 400 with a null id; no reply gives 202
  // and an empty body. In the batch, the entry without an id is skipped, so three entries give two
  // replies.
  const Case cases[] = {
      {"one request", R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})", 200,
       R"({"jsonrpc": "2.0", "id": 1, "result": {}})"},
      {"a batch", R"([{"id": 1, "method": "ping"}, {"method": "x"}, {"id": "b", "method": "ping"}])",
       200, R"([{"jsonrpc": "2.0", "id": 1, "result": {}}, {"jsonrpc": "2.0", "id": "b", "result": {}}])"},
      {"an error reply is still 200", R"({"id": 7, "method": "tools/call", "params": {"name": "nope"}})",
       200, R"({"jsonrpc": "2.0", "id": 7, "error": {"code": -32602, "message": "Unknown tool"}})"},
      {"not JSON", "{\"id\": 1,", 400,
       R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32700, "message": "Parse error"}})"},
      {"a notification",
       R"({"jsonrpc": "2.0", "method": "tools/call", "params": {"name": "veltrada_search", "arguments": {"query": "x"}}})",
       202, ""},
      {"an empty body", "", 202, ""},
      {"an empty batch", "[]", 202, ""},
      {"a batch of values that are no object", "[5, \"x\", null]", 202, ""},
      {"a number", "5", 202, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = test::dispatch(test::make_request("POST", "/mcp", 9720, "", c.body));
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, c.reply);
    EXPECT_EQ(out.header("Cache-Control"), "no-store");
    EXPECT_EQ(out.header("X-Content-Type-Options"), "nosniff");
    // Expected on a 202 as well, where it is "0", although no Content-Type is sent then.
    EXPECT_EQ(out.header("Content-Length"), std::to_string(c.reply.size()));
    EXPECT_EQ(out.header("Content-Type"), c.status == 202 ? "" : "application/json");
  }
}

TEST_F(HttpTransport, TheGuardAppliesButNoTokenIsAsked) {
  const std::string ping = R"({"id": 1, "method": "ping"})";
  struct Case {
    const char* name;
    server::Headers headers;
    int status;
    std::string body;
  };
  // The host is judged by name, so localhost passes with port 1234 although the server has 9720.
  // The foreign origin comes with an accepted host, so its 403 can only be due to the origin.
  const Case cases[] = {
      {"loopback host, no token", {{"Host", "127.0.0.1:9720"}}, 200,
       R"({"jsonrpc": "2.0", "id": 1, "result": {}})"},
      {"localhost on any port", {{"Host", "localhost:1234"}}, 200,
       R"({"jsonrpc": "2.0", "id": 1, "result": {}})"},
      {"the server's own origin", {{"Host", "localhost:9720"}, {"Origin", "http://localhost:9720"}},
       200, R"({"jsonrpc": "2.0", "id": 1, "result": {}})"},
      {"another site's origin",
       {{"Host", "localhost:9720"}, {"Origin", "http://evil.example.com"}}, 403,
       "forbidden origin"},
      {"another host", {{"Host", "evil.example.com"}}, 403, "forbidden host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The headers are replaced as a whole, so that Host and Origin are exactly those of the case
    // and nothing set by make_request remains.
    auto request = test::make_request("POST", "/mcp", 9720, "", ping);
    request.headers = c.headers;
    const auto out = test::dispatch(request);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, c.body);
  }
}

TEST_F(HttpTransport, GetSaysThereIsNoEventStream) {
  const auto out = test::dispatch(
      test::make_request("GET", "/mcp", 9720, "", "", {{"Accept", "text/event-stream"}}));
  // The client asks for an event stream through Accept, but the answer is plain JSON with a 405,
  // and Allow names the one method to use.
  EXPECT_EQ(out.status, 405);
  EXPECT_EQ(out.header("Allow"), "POST");
  EXPECT_EQ(out.header("Content-Type"), "application/json");
  EXPECT_EQ(out.body, R"({"error": "method_not_allowed"})");
}

}  // namespace
}  // namespace vt::mcp
