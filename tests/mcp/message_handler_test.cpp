#include "mcp/message_handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "closed_port.hpp"
#include "common/json_io.hpp"
#include "mcp/tool_table.hpp"
#include "workspace/environment.hpp"

namespace vt::mcp {
namespace {

// The answer to a payload written as text, in the wire encoding; "" when nothing is answered.
std::string reply_to(const std::string& text) {
  const auto payload = json_io::parse(text);
  if (!payload) throw std::invalid_argument("test payload is not JSON: " + text);
  const auto reply = answer(*payload);
  return reply ? json_io::encode_answer(*reply) : "";
}

// Without data preparation in this process the data-flow tools forward to the desktop program;
// pointed at a port nothing listens on, they answer the same error result every time.
const std::string kFlowFailure =
    R"({"content": [{"type": "text", "text": "Veltrada is not running on this computer. Open the )"
    R"(Veltrada app, then try again."}], "isError": true})";

void forward_to_nowhere() {
  auto environment = server::read_environment();
  environment.port = test::closed_port();
  server::initialise(environment);
}

TEST(MessageHandler, AnswersEachKindOfMessage) {
  forward_to_nowhere();
  struct Case {
    const char* name;
    std::string message;
    std::string reply;
  };
  const Case cases[] = {
      {"ping", R"({"jsonrpc": "2.0", "id": 1, "method": "ping"})",
       R"({"jsonrpc": "2.0", "id": 1, "result": {}})"},
      {"ping with params null", R"({"id": 2, "method": "ping", "params": null})",
       R"({"jsonrpc": "2.0", "id": 2, "result": {}})"},
      {"the id comes back as sent", R"({"id": "a-1", "method": "ping"})",
       R"({"jsonrpc": "2.0", "id": "a-1", "result": {}})"},
      {"a fractional id comes back as sent", R"({"id": 1.5, "method": "ping"})",
       R"({"jsonrpc": "2.0", "id": 1.5, "result": {}})"},
      {"jsonrpc is not examined", R"({"jsonrpc": "1.0", "id": 3, "method": "ping"})",
       R"({"jsonrpc": "2.0", "id": 3, "result": {}})"},
      {"unknown method", R"({"id": "a", "method": "resources/list"})",
       R"({"jsonrpc": "2.0", "id": "a", "error": {"code": -32601, "message": "Method not found"}})"},
      {"method that is not a text", R"({"id": 4, "method": 12})",
       R"({"jsonrpc": "2.0", "id": 4, "error": {"code": -32601, "message": "Method not found"}})"},
      {"no method", R"({"id": 5})",
       R"({"jsonrpc": "2.0", "id": 5, "error": {"code": -32601, "message": "Method not found"}})"},
      {"unknown tool", R"({"id": 7, "method": "tools/call", "params": {"name": "nope"}})",
       R"({"jsonrpc": "2.0", "id": 7, "error": {"code": -32602, "message": "Unknown tool"}})"},
      {"tool without a name", R"({"id": 8, "method": "tools/call", "params": {}})",
       R"({"jsonrpc": "2.0", "id": 8, "error": {"code": -32602, "message": "Unknown tool"}})"},
      {"tool name that is not a text",
       R"({"id": 9, "method": "tools/call", "params": {"name": ["veltrada_search"]}})",
       R"({"jsonrpc": "2.0", "id": 9, "error": {"code": -32602, "message": "Unknown tool"}})"},
      {"a failing tool answers a tool result",
       R"({"id": 10, "method": "tools/call", "params": {"name": "dataprep_flow_status"}})",
       R"({"jsonrpc": "2.0", "id": 10, "result": )" + kFlowFailure + "}"},
      {"arguments null, empty list or empty text count as {}",
       R"([{"id": 11, "method": "tools/call", "params": {"name": "dataprep_flow_status", "arguments": null}},)"
       R"( {"id": 12, "method": "tools/call", "params": {"name": "dataprep_flow_status", "arguments": []}},)"
       R"( {"id": 13, "method": "tools/call", "params": {"name": "dataprep_flow_status", "arguments": ""}}])",
       R"([{"jsonrpc": "2.0", "id": 11, "result": )" + kFlowFailure +
           R"(}, {"jsonrpc": "2.0", "id": 12, "result": )" + kFlowFailure +
           R"(}, {"jsonrpc": "2.0", "id": 13, "result": )" + kFlowFailure + "}]"},
      {"arguments of the wrong shape",
       R"({"id": 14, "method": "tools/call", "params": {"name": "veltrada_search", "arguments": [1]}})",
       R"({"jsonrpc": "2.0", "id": 14, "result": {"content": [{"type": "text", "text": )"
       R"("Veltrada error: arguments must be an object"}], "isError": true}})"},
      {"tools/call params of the wrong shape",
       R"({"id": 15, "method": "tools/call", "params": "veltrada_search"})",
       R"({"jsonrpc": "2.0", "id": 15, "result": {"content": [{"type": "text", "text": )"
       R"("Veltrada error: params must be an object"}], "isError": true}})"},
      {"other methods refuse params of the wrong shape",
       R"([{"id": 16, "method": "initialize", "params": [1]}, {"id": 17, "method": "tools/list", "params": 3}])",
       R"([{"jsonrpc": "2.0", "id": 16, "error": {"code": -32602, "message": "Invalid params"}}, )"
       R"({"jsonrpc": "2.0", "id": 17, "error": {"code": -32602, "message": "Invalid params"}}])"},
      {"notification without id",
       R"({"jsonrpc": "2.0", "method": "tools/call", "params": {"name": "veltrada_search", "arguments": {"query": "x"}}})",
       ""},
      {"notification with id null", R"({"id": null, "method": "ping"})", ""},
      {"notifications/initialized", R"({"jsonrpc": "2.0", "method": "notifications/initialized"})",
       ""},
      {"a value that is no object", "5", ""},
      {"a text", R"("ping")", ""},
      {"batch keeps the order of its requests",
       R"([{"id": 1, "method": "ping"}, {"method": "notifications/initialized"}, {"id": 2, "method": "ping"}])",
       R"([{"jsonrpc": "2.0", "id": 1, "result": {}}, {"jsonrpc": "2.0", "id": 2, "result": {}}])"},
      {"batch skips values that are no object", R"([5, {"id": 3, "method": "ping"}, null, []])",
       R"([{"jsonrpc": "2.0", "id": 3, "result": {}}])"},
      {"batch of notifications", R"([{"method": "ping"}, {"id": null, "method": "ping"}])", ""},
      {"empty batch", "[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_to(c.message), c.reply);
  }
}

TEST(MessageHandler, InitializeNamesTheServerAndAnAgreedRevision) {
  struct Case {
    const char* name;
    std::string params;
    std::string version;
  };
  const Case cases[] = {
      {"no params", "null", "2025-06-18"},
      {"no version", "{}", "2025-06-18"},
      {"empty version", R"({"protocolVersion": ""})", "2025-06-18"},
      {"an older revision", R"({"protocolVersion": "2024-11-05"})", "2024-11-05"},
      {"2025-03-26", R"({"protocolVersion": "2025-03-26"})", "2025-03-26"},
      {"the newest revision", R"({"protocolVersion": "2025-11-25"})", "2025-11-25"},
      {"an unknown revision", R"({"protocolVersion": "2099-01-01"})", "2025-06-18"},
      {"a version that is not a text", R"({"protocolVersion": 20250618})", "2025-06-18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply =
        Json::parse(reply_to(R"({"id": 1, "method": "initialize", "params": )" + c.params + "}"));
    const Json& result = reply.at("result");
    EXPECT_EQ(result.at("protocolVersion"), c.version);
    EXPECT_EQ(result.at("capabilities").dump(), R"({"tools":{}})");
    EXPECT_EQ(result.at("serverInfo").dump(), R"({"name":"veltrada-local","version":"1"})");
    EXPECT_EQ(result.at("instructions"), server_instructions());
  }
}

TEST(MessageHandler, ToolsListIsTheWholeTableAndIgnoresTheCursor) {
  for (const char* params : {"null", R"({"cursor": "page-2"})"}) {
    SCOPED_TRACE(params);
    const Json reply =
        Json::parse(reply_to(std::string(R"({"id": 1, "method": "tools/list", "params": )") +
                             params + "}"));
    EXPECT_EQ(reply.at("result").at("tools"), tools());
  }
}

TEST(MessageHandler, AToolFailureIsLoggedWithItsMethod) {
  testing::internal::CaptureStderr();
  reply_to(R"({"id": 1, "method": "tools/call", "params": {"name": "veltrada_search", "arguments": [1]}})");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[mcp] tools/call failed: arguments must be an object\n");
}

TEST(MessageHandler, RepliesAreAsciiWithSpacedSeparators) {
  const std::string reply = reply_to(R"({"id": "caf\u00e9 \ud83d\ude00", "method": "ping"})");
  EXPECT_EQ(reply, R"({"jsonrpc": "2.0", "id": "caf\u00e9 \ud83d\ude00", "result": {}})");
}

TEST(MessageHandler, ConcurrentCallsGetTheirOwnReplies) {
  forward_to_nowhere();
  testing::internal::CaptureStderr();  // each call logs its failure
  std::vector<std::thread> threads;
  std::vector<std::string> replies(16);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round)
        replies[i] = reply_to(R"({"id": )" + std::to_string(i) +
                              R"(, "method": "tools/call", "params": {"name": "dataprep_setup_flow"}})");
    });
  for (auto& t : threads) t.join();
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(replies[i], R"({"jsonrpc": "2.0", "id": )" + std::to_string(i) + R"(, "result": )" +
                              kFlowFailure + "}");
}

}  // namespace
}  // namespace vt::mcp
