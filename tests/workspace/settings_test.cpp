/*
 * Tests loading and updating the settings file in a fresh home folder. Updates go through a
 * callback that edits the loaded JSON, and the checks read the result back through load_config or
 * as raw text. Further tests run many writer threads at once, damage the file, and kill a separate
 * writer process in the middle of its work.
 */
#include "workspace/settings.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "common/json_io.hpp"
#include "support/route_harness.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture object and so its own home folder; SetUp installs that folder as
// the environment before the test body runs.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { test::install_test_environment(home_.path()); }
  fs::path config() const { return home_.path() / "config.json"; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir home_;
};

TEST_F(Settings, UnusableFilesReadAsTheDefault) {
  const Json fallback = {{"folders", Json::array()}};
  EXPECT_EQ(load_config(), fallback);  // no file
  // Valid JSON that is not an object falls back just as malformed or empty text does.
  for (const char* text : {"[1, 2]", "{broken", "", "\"text\"", "null"}) {
    SCOPED_TRACE(text);
    test::write_file(config(), text);
    EXPECT_EQ(load_config(), fallback);
  }
  test::write_file(config(), R"({"ai": {"model": "m"}})");
  // A usable object is returned as it stands: no "folders" key is filled in.
  EXPECT_EQ(load_config(), (Json{{"ai", {{"model", "m"}}}}));
}

TEST_F(Settings, FirstSaveCreatesTheFileAndUnknownKeysSurvive) {
  update_config([](Json& cfg) { cfg["backup"] = {{"enabled", true}}; });
  // Keys keep insertion order: the default "folders" stays ahead of the added "backup".
  EXPECT_EQ(test::read_file(config()),
            "{\n  \"folders\": [],\n  \"backup\": {\n    \"enabled\": true\n  }\n}");
  test::write_file(config(), R"({"hand_written": "caf\u00e9", "folders": []})");
  update_config([](Json& cfg) { cfg["ai"] = {{"provider", "ollama"}}; });
  Json cfg = load_config();
  EXPECT_EQ(cfg["hand_written"], "caf\xC3\xA9");
  EXPECT_EQ(cfg["ai"]["provider"], "ollama");
  EXPECT_NE(test::read_file(config()).find("caf\\u00e9"), std::string::npos);  // ASCII only
  EXPECT_EQ(files(), std::vector<std::string>{"config.json"});  // no temporary file left
}

TEST_F(Settings, ConcurrentWritersLoseNoKey) {
  constexpr int kThreads = 24;
  std::vector<std::thread> writers;
  for (int i = 0; i < kThreads; ++i)
    writers.emplace_back([i] {
      // Each thread rewrites only its own key. If two updates started from the same old content,
      // the later save would drop the other's key; afterwards each key must hold 4, the last
      // round.
      for (int round = 0; round < 5; ++round)
        update_config([&](Json& cfg) { cfg["writer_" + std::to_string(i)] = round; });
    });
  for (auto& t : writers) t.join();
  Json cfg = load_config();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cfg["writer_" + std::to_string(i)], 4);
  }
}

TEST_F(Settings, ABrokenFileIsKeptAsideBeforeTheNextWrite) {
  test::write_file(config(), "{\"folders\": [{\"path\": \"/data\"}]  oops");
  ::testing::internal::CaptureStderr();
  update_config([](Json& cfg) { cfg["ai"] = {{"model", "m"}}; });
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("[local] config.json could not be parsed"), std::string::npos);
  auto names = files();
  // Sorted order puts "config.json" ahead of the longer name that starts with it.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "config.json");
  EXPECT_EQ(names[1].rfind("config.json.broken-", 0), 0u);
  EXPECT_EQ(test::read_file(home_.path() / names[1]), "{\"folders\": [{\"path\": \"/data\"}]  oops");
  EXPECT_EQ(load_config(), (Json{{"folders", Json::array()}, {"ai", {{"model", "m"}}}}));
}

// A writer killed at any moment leaves the old file or the new one, never a torn one.
TEST_F(Settings, AKilledWriterNeverLeavesATornFile) {
  const std::string writer = std::string(VT_BIN_DIR) + "/../tests/store_writer";
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    pid_t pid = fork();
    if (pid == 0) {
      execl(writer.c_str(), writer.c_str(), "config", home_.path().c_str(), "k", "100000",
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit ends the child without running the exit handlers or
      // flushing the buffers it shares with the test process.
      _exit(127);
    }
    // The delay varies from 5 to 42 ms so that kills land at different moments: round 5 waits 40
    // ms, round 6 waits 7 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + (round * 7) % 40));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Fails if the writer ended by itself, for instance with 127 because the program was not
    // found, since nothing would then have been interrupted.
    ASSERT_TRUE(WIFSIGNALED(status));
    // A kill before the first save leaves no file to check.
    if (!fs::exists(config())) continue;
    auto parsed = json_io::parse(test::read_file(config()));
    ASSERT_TRUE(parsed && parsed->is_object());
  }
}

}  // namespace
}  // namespace vt::server
