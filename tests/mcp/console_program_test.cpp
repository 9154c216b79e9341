// The console program veltrada-mcp as an AI client starts it: raw protocol lines on its
// standard streams, its log file, and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "closed_port.hpp"
#include "common/json_io.hpp"
#include "program_run.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process against a temporary home and data folder, feeding it
// the whole input and then checking the exit status, both output streams and the log file. Only
// the environment ties the program to these folders, so every setting that matters is passed in
// run().
class ConsoleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home() / "My Veltrada");
    write_file(home() / "My Veltrada" / "Quarterly report.txt", "Revenue grew by 4%.");
  }
  fs::path home() const { return dir_ / "home"; }
  fs::path appdata() const { return dir_ / "appdata"; }
  fs::path log_file() const { return appdata() / "Veltrada" / "mcp-log.txt"; }

  // Values in env replace the defaults of the same name, so a test can point a setting elsewhere
  // or make it empty. The default vendor address is one where nothing is expected to answer, which
  // keeps the runs off the real service. The two extra arguments go along on each run and must not
  // change anything.
  ProgramResult run(const std::string& input, std::map<std::string, std::string> env = {}) {
    std::map<std::string, std::string> all = {{"VT_LOCAL_HOME", home().string()},
                                              {"VT_REMOTE", "http://127.0.0.1:9"},
                                              {"LOCALAPPDATA", appdata().string()},
                                              {"VT_LOCAL_PORT", ""}};
    for (const auto& [k, v] : env) all[k] = v;
    return run_program({std::string(VT_BIN_DIR) + "/veltrada-mcp", "--ignored", "args"}, all,
                       input, dir_.path());
  }

  // Splits at line ends and drops them. A line end at the close of the text adds no empty last
  // line, so the size is the number of replies.
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_{"vt-mcp-console"};
};

TEST_F(ConsoleProgram, EmptyInputEndsWithSuccessAndALogFile) {
  // Neither this folder nor its parent exists yet, so the program has to make the whole path
  // before it can open the log.
  const auto result = run("", {{"LOCALAPPDATA", (appdata() / "deeper").string()}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::is_regular_file(appdata() / "deeper" / "Veltrada" / "mcp-log.txt"));
}

TEST_F(ConsoleProgram, WithoutLocalAppDataTheLogGoesToTheUsersDataFolder) {
  // LOCALAPPDATA is set but empty, which has to count as missing, so XDG_DATA_HOME decides.
  const auto result = run("", {{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", (dir_ / "xdg").string()}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "xdg" / "Veltrada" / "mcp-log.txt"));
  EXPECT_FALSE(fs::exists(home() / "mcp-log.txt"));
}

TEST_F(ConsoleProgram, StandardOutputCarriesRepliesOnlyAndTheLogTheRest) {
  // Signed in, with the vendor unreachable: the cloud list fails and says so in the log.
  write_file(home() / "secrets.json", R"({"account_key": "acct-console-test"})");
  ::chmod((home() / "secrets.json").c_str(), 0600);
  // Only two of these five lines earn a reply. The text that is no JSON, the blank line and the
  // notification get none; the search gets one object, and the batch gets one array.
  const std::string input =
      "hello\n"
      "\n"
      R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "veltrada_search", "arguments": {"query": "revenue"}}})"
      "\n"
      R"({"jsonrpc": "2.0", "method": "notifications/initialized"})"
      "\n"
      R"([5, {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "dataprep_setup_flow", "arguments": {"name": "x", "steps": []}}},)"
      R"( {"jsonrpc": "2.0", "id": 3, "method": "tools/call", "params": {"name": "veltrada_search", "arguments": [1]}}])"
      "\n";
  // No desktop program: the data-flow call forwarded to it finds nobody.
  const auto result = run(input, {{"VT_LOCAL_PORT", std::to_string(closed_port())}});
  EXPECT_EQ(result.exit_status, 0);
  const auto lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  const Json search = json_io::parse(lines[0]).value();
  // The search succeeds with the local file although the cloud list could not be fetched.
  EXPECT_EQ(search["id"], 1);
  EXPECT_EQ(search["result"]["isError"], false);
  EXPECT_NE(search["result"]["content"][0]["text"].get<std::string>().find("Quarterly report.txt"),
            std::string::npos);
  const Json setup = json_io::parse(lines[1]).value();
  ASSERT_TRUE(setup.is_array());
  // The batch has three entries but two answers: the bare 5 is passed over, and the calls keep
  // their order.
  ASSERT_EQ(setup.size(), 2u);
  EXPECT_EQ(setup[0]["id"], 2);
  EXPECT_EQ(setup[0]["result"]["isError"], true);
  EXPECT_EQ(setup[0]["result"]["content"][0]["text"],
            "Veltrada is not running on this computer. Open the Veltrada app, then try again.");
  EXPECT_EQ(setup[1]["id"], 3);
  // The arguments are a list and not an object, which fails this one call and leaves its neighbour
  // in the batch alone.
  EXPECT_EQ(setup[1]["result"]["isError"], true);
  // No flow was written anywhere.
  EXPECT_FALSE(fs::exists(home() / ".dataprep"));

  const std::string log = read_file(log_file());
  EXPECT_NE(log.find("[mcp] cloud list failed: "), std::string::npos) << log;
  EXPECT_NE(log.find("[mcp] tools/call failed: "), std::string::npos) << log;
  // The account key must not show up in the log, even though the failed request was made with it.
  EXPECT_EQ(log.find("acct-console-test"), std::string::npos);
  // Once the program is serving, its diagnostics go to the log file and not to standard error.
  EXPECT_EQ(result.err, "");
}

TEST_F(ConsoleProgram, AFailureBeforeServingIsToldOnTheConsole) {
  // A plain file stands where the data folder's parent should be, so no folder can be made below
  // it, whatever rights the user running the test has.
  write_file(dir_ / "a-file", "not a folder");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"the data folder cannot be made", {{"LOCALAPPDATA", (dir_ / "a-file").string()}}},
      {"a port setting that is no number", {{"VT_LOCAL_PORT", "ninety"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A request is already waiting on the input, so empty output shows that the program stopped
    // before it served anything.
    const auto result = run(R"({"id": 1, "method": "ping"})" "\n", c.env);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("veltrada-mcp cannot start: ", 0), 0u) << result.err;
  }
}

}  // namespace
}  // namespace vt::test
