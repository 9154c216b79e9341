// A real MCP client (the official client library on Node.js) against both transports: POST
// /mcp of the running program and the console program over standard streams. Each connects,
// lists the tools and calls every document tool against a temporary workspace, with the vendor
// web service and Ollama faked on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "closed_port.hpp"
#include "common/json_io.hpp"
#include "documents/document_scan.hpp"
#include "mcp/message_handler.hpp"
#include "mcp/tool_table.hpp"
#include "program_run.hpp"
#include "support/fake_ollama.hpp"
#include "support/fake_vendor.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccountKey = "acct-mcp-e2e-4711";

class McpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(my());
    write_file(my() / "Quarterly report.txt", "Revenue grew by 4% in the quarter.");
    write_file(my() / "notes" / "plan.md", "# Plan\nHire two people.");
    write_file(home() / "config.json", R"({"ai": {"provider": "ollama"}})");
    write_file(home() / "secrets.json", Json{{"account_key", kAccountKey}}.dump());
    ::chmod((home() / "secrets.json").c_str(), 0600);

    vendor_.add_account(kAccountKey, {"mcp@example.com", "MCP User", ""});
    vendor_.server().on("GET", "/qvl/warehouse/documents?own=1",
                        FakeReply::json(R"({"documents": [{"document_id": "cloud1", )"
                                        R"("name": "Revenue forecast.md", "format": "md", )"
                                        R"("size_bytes": 22, "folder_path": "Plans", )"
                                        R"("content_hash": "sha256:00ff00ff00ff00ff00ff"}]})"));
    vendor_.server().on("GET", "/qvl/warehouse/documents/cloud1/raw",
                        FakeReply{200, "Forecast: revenue up.", "text/markdown"});
    vendor_.server().on("GET", "/qvl/public/research",
                        FakeReply::json(R"({"ok": true, "targets": {}, "docs": [{"id": "res1", )"
                                        R"("name": "Revenue study", "folder": "Economics", )"
                                        R"("format": "txt"}]})"));
    vendor_.server().on("GET", "/qvl/public/research/doc/res1/raw",
                        FakeReply{200, "A study of revenue.", "text/plain"});
    ollama_.set_models({{"llama3:8b", 1000}});
    ollama_.answer_chat({"Revenue grew ", "by 4% [doc:Quarterly report.txt]."});
  }

  fs::path home() const { return dir_ / "home"; }
  fs::path my() const { return home() / "My Veltrada"; }
  std::string local_id(const std::string& relative) const {
    return server::doc_id((fs::canonical(my()) / relative).string());
  }

  // The calls every run makes, in order.
  Json calls() const {
    auto call = [](const char* name, Json arguments) {
      return Json{{"name", name}, {"arguments", std::move(arguments)}};
    };
    return Json::array({
        call("veltrada_search", {{"query", "Revenue"}}),
        // Asked before the research document is read, so only the local files are candidates.
        call("veltrada_ask", {{"question", "How did revenue change?"}}),
        call("veltrada_read_document", {{"document_id", local_id("notes/plan.md")}}),
        call("veltrada_read_document", {{"document_id", "cloud1"}}),
        call("veltrada_read_document", {{"document_id", "res1"}}),
        call("dataprep_flow_status", Json::object()),
    });
  }

  // Runs the client script; its report of the session.
  Json run_client(const std::string& mode, const std::string& target,
                  const std::map<std::string, std::string>& env = {}) {
    const auto result = run_program({VT_NODE, VT_MCP_CLIENT, mode, target, calls().dump()}, env,
                                     "", dir_.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    auto report = json_io::parse(result.out);
    if (!report) throw std::runtime_error("the client printed no report: " + result.err);
    return *report;
  }

  // `flow_text` and `flow_error`: the answer of the status call, which runs in the desktop
  // program and is forwarded to it from the console program.
  void check_session(const Json& report, const std::string& flow_text, bool flow_error) {
    EXPECT_EQ(report["server"], (Json{{"name", "veltrada-local"}, {"version", "1"}}));
    EXPECT_EQ(report["capabilities"], (Json{{"tools", Json::object()}}));
    EXPECT_EQ(report["instructions"], mcp::server_instructions());
    // The tools as listed, member order aside.
    EXPECT_EQ(nlohmann::json::parse(report["tools"].dump()),
              nlohmann::json::parse(mcp::tools().dump()));
    EXPECT_EQ(report["ping"], Json::object());
    EXPECT_EQ(report["errors"], Json::array());

    const std::string texts[] = {
        "Found 3 file(s):\n"
        "Revenue forecast.md  (document_id: cloud1, where: Cloud/Plans)\n"
        "Revenue study  (document_id: res1, where: Research library/Economics)\n"
        "Quarterly report.txt  (document_id: " + local_id("Quarterly report.txt") +
            ", where: On this computer/(top level))",
        "Revenue grew by 4% [doc:Quarterly report.txt].\n\nSources: Quarterly report.txt\n"
        "(Answered with Ollama on this computer.)",
        "# plan.md\n\n# Plan\nHire two people.",
        "# Revenue forecast.md\n\nForecast: revenue up.",
        "# Revenue study\n\nA study of revenue.",
        flow_text,
    };
    const Json& answered = report["calls"];
    ASSERT_EQ(answered.size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(answered[i]["content"], (Json::array({{{"type", "text"}, {"text", texts[i]}}})));
      EXPECT_EQ(answered[i]["isError"], i == std::size(texts) - 1 && flow_error);
    }
  }

  TempDir dir_{"vt-mcp-e2e"};
  FakeVendor vendor_;
  FakeOllama ollama_;
};

TEST_F(McpClient, OverHttpToTheRunningProgram) {
  ServerOptions options;
  options.home = home();
  options.remote = vendor_.base_url();
  options.env = {{"VT_OLLAMA", ollama_.base_url()}};
  ServerProcess server(options);
  const Json report =
      run_client("http", "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp");
  check_session(report, "No flows yet.", false);
  // The client asked for the newest revision, which this server speaks.
  EXPECT_EQ(report["protocolVersion"], "2025-11-25");
}

TEST_F(McpClient, OverStandardStreamsToTheConsoleProgram) {
  const fs::path appdata = dir_ / "appdata";
  const Json report = run_client("stdio", std::string(VT_BIN_DIR) + "/veltrada-mcp",
                                 {{"VT_LOCAL_HOME", home().string()},
                                  {"VT_REMOTE", vendor_.base_url()},
                                  {"VT_OLLAMA", ollama_.base_url()},
                                  {"VT_LOCAL_PORT", std::to_string(closed_port())},
                                  {"LOCALAPPDATA", appdata.string()}});
  check_session(report,
                "Veltrada is not running on this computer. Open the Veltrada app, then try again.", true);
  const std::string log = read_file(appdata / "Veltrada" / "mcp-log.txt");
  EXPECT_EQ(log.find("[mcp] tools/call failed: "), std::string::npos) << log;
  // The cloud copy was written where both programs share it.
  EXPECT_TRUE(fs::exists(home() / ".cache" / "cloud" / "cloud1_00ff00ff00ff00ff.md"));
}

}  // namespace
}  // namespace vt::test
