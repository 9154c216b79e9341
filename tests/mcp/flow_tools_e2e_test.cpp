// The data-flow tools from an AI client's side, driven by the official MCP client library: a
// flow set up through the console program runs in the desktop program it forwards to, and
// without a desktop program the console program says that it is not running.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "closed_port.hpp"
#include "common/json_io.hpp"
#include "program_run.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Runs a Node client script that starts the console program, and compares the tool results it
// reports with expected texts. The fixture keeps two separate homes, one per program, with a
// different file in each, so a result or a written file shows which program did the work. Each
// test picks the port given to the console program: that of a live ServerProcess, or one that
// nothing listens on. Results are read by position, in the order of the calls.
constexpr const char* kNotRunning =
    "Veltrada is not running on this computer. Open the Veltrada app, then try again.";

class FlowToolsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(desktop_home() / "My Veltrada" / "orders.csv", "id,total\n1,50\n2,150\n3,300\n");
    write_file(console_home() / "My Veltrada" / "orders notes.txt", "orders arrive daily");
  }

  fs::path desktop_home() const { return dir_ / "desktop"; }
  fs::path console_home() const { return dir_ / "console"; }

  // The console program, started by the client library, with the desktop program's port.
  Json run_console(int port, const Json& calls) {
    // The home and LOCALAPPDATA lie inside the temporary directory and VT_REMOTE names a loopback
    // address, which points the run away from the user's own files and from outside services.
    const auto result = run_program(
        {VT_NODE, VT_MCP_CLIENT, "stdio", std::string(VT_BIN_DIR) + "/veltrada-mcp", calls.dump()},
        {{"VT_LOCAL_HOME", console_home().string()},
         {"VT_LOCAL_PORT", std::to_string(port)},
         {"VT_REMOTE", "http://127.0.0.1:9"},
         {"LOCALAPPDATA", (dir_ / "appdata").string()}},
        "", dir_.path());
    // ASSERT macros need a void function, so a bad exit status is only recorded here; a report
    // that cannot be parsed throws, as there is nothing to return.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    auto report = json_io::parse(result.out);
    if (!report) throw std::runtime_error("the client printed no report: " + result.err);
    // A tool's refusal does not show up here: it comes back among the calls with isError true.
    EXPECT_EQ((*report)["errors"], Json::array());
    return (*report)["calls"];
  }

  static Json call(const char* name, Json arguments) {
    return Json{{"name", name}, {"arguments", std::move(arguments)}};
  }

  static std::string text_of(const Json& result) { return result["content"][0]["text"].get<std::string>(); }

  TempDir dir_{"vt-flow-tools-e2e"};
};

TEST_F(FlowToolsE2e, ASetUpThroughTheConsoleProgramRunsInTheDesktopProgram) {
  ServerOptions options;
  options.home = desktop_home();
  ServerProcess desktop(options);
  // The value 100 is given as text but must be compared as a number: of 50, 150 and 300 the last
  // two pass, while a text comparison would keep 50 as well, since "50" sorts after "100".
  const Json steps = json_io::parse(R"([
      {"type": "csv", "settings": {"path": "orders.csv"}},
      {"type": "filter", "operations": {"where": [{"columnName": "total", "operation": "GREATER THAN", "value": "100"}]}},
      {"type": "save_file", "settings": {"path": "My Veltrada/big orders.csv"}}])").value();
  // The status call needs the flow saved by the call before it, and finds it by a name in
  // different letter case.
  const Json answered = run_console(
      desktop.port(),
      Json::array({call("dataprep_setup_flow",
                        {{"name", "Daily orders"}, {"steps", steps}, {"schedule", {{"every", "day"}, {"at", "07:00"}}}}),
                   call("dataprep_flow_status", {{"name", "daily orders"}}),
                   call("dataprep_setup_flow", {{"name", "Daily orders"}, {"steps", Json::array()}})}));
  ASSERT_EQ(answered.size(), 3u);

  EXPECT_EQ(answered[0]["isError"], false);
  const std::string setup = text_of(answered[0]);
  const std::string head =
      "Flow \"Daily orders\" saved (3 steps). Open in Veltrada: Prep data > Daily orders.\n"
      "Ran: done\n"
      "Step 1 (file): 3 rows read\n"
      "Step 2 (where): 2 rows\n"
      "Step 3 (file_write): 2 rows written\n"
      "Schedule: Every day at 07:00.\n"
      "flow_id: ";
  // Stops the test on a mismatch, because the id is taken as whatever follows this head, and the
  // substr below would throw on a shorter answer.
  ASSERT_EQ(setup.substr(0, head.size()), head) << setup;
  const std::string flow_id = setup.substr(head.size());
  EXPECT_EQ(read_file(desktop_home() / "My Veltrada" / "big orders.csv"), "id,total\n2,150\n3,300\n");
  // The flow lives in the desktop program's store, not the console program's.
  EXPECT_TRUE(fs::is_regular_file(desktop_home() / ".dataprep" / "flows" / (flow_id + ".json")));
  EXPECT_FALSE(fs::exists(console_home() / ".dataprep"));

  EXPECT_EQ(answered[1]["isError"], false);
  const std::string status = text_of(answered[1]);
  // The expected text stops before the next run time, which depends on the clock.
  const std::string status_head =
      "Daily orders (flow_id " + flow_id + "): file > where > file_write. Schedule: Every day at 07:00, next ";
  EXPECT_EQ(status.substr(0, status_head.size()), status_head) << status;
  EXPECT_NE(status.find(" done manual: 3 read, 2 written"), std::string::npos) << status;

  // A refused set-up reads the same as over HTTP.
  EXPECT_EQ(answered[2], (Json{{"content", Json::array({{{"type", "text"}, {"text", "Give at least one step."}}})},
                               {"isError", true}}));
}

TEST_F(FlowToolsE2e, WithoutADesktopProgramTheConsoleProgramSaysSo) {
  const Json answered =
      run_console(closed_port(), Json::array({call("dataprep_setup_flow", {{"name", "x"}, {"steps", Json::array()}}),
                                              call("dataprep_flow_status", Json::object()),
                                              call("veltrada_search", {{"query", "orders"}})}));
  ASSERT_EQ(answered.size(), 3u);
  // The empty step list gets the not-running text here, not "Give at least one step." as in the
  // test above: the steps are judged in the desktop program.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answered[i], (Json{{"content", Json::array({{{"type", "text"}, {"text", kNotRunning}}})},
                                 {"isError", true}}));
  }
  // The document tools work all the same.
  EXPECT_EQ(answered[2]["isError"], false);
  // Only the console home holds this file, so the search ran there without being forwarded.
  EXPECT_NE(text_of(answered[2]).find("orders notes.txt"), std::string::npos) << text_of(answered[2]);
}

}  // namespace
}  // namespace vt::test
