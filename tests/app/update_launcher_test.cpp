// The installed build's self-update as a whole: the launcher on its fixed port, the fake vendor
// web service offering an update, and a fake installer that records how it was started.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/desktop_fakes.hpp"
#include "common/crypto.hpp"
#include "common/json.hpp"
#include "support/fake_ollama.hpp"
#include "support/fake_vendor.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The name carries version 99.0, so it matches only what put_pending_update writes for "99.0" and
// what the fake vendor offers.
constexpr const char* kInstaller = "Veltrada-Setup-99.0";
constexpr const char* kToken = "test-token-0123456789";

fs::path updates(const FakeDesktop& desktop) { return desktop.data_folder() / "updates"; }
std::string log_text(const FakeDesktop& desktop) {
  const auto log = desktop.data_folder() / "log.txt";
  // No log file yet counts as an empty log, so the waits below can poll from the first moment.
  return fs::exists(log) ? read_file(log) : "";
}

// A downloaded, verified installer of `version` and its pending.json, as a check leaves them.
void put_pending_update(const FakeDesktop& desktop, const std::string& version) {
  const fs::path installer = updates(desktop) / ("Veltrada-Setup-" + version);
  // The installer's bytes are the desktop's recording program, so running it shows up in
  // desktop.calls under the installer's file name.
  write_file(installer, desktop.program_text());
  fs::permissions(installer, static_cast<fs::perms>(0700));
  // The digest is taken from the same text as the file, so the record passes verification and the
  // version alone decides whether it is installed.
  const Json pending{{"version", version},
                     {"file", installer.string()},
                     {"sha256", crypto::sha256_hex(desktop.program_text())}};
  write_file(updates(desktop) / "pending.json", pending.dump());
}

// Replaces only the program; the arguments and environment a test has set are passed on unchanged.
LaunchOptions packaged(LaunchOptions options) {
  options.program = VT_PACKAGED_PROGRAM;
  return options;
}

class SelfUpdate : public testing::Test {
 protected:
  // Runs before each test, because they all talk to a launcher on the one fixed port.
  void SetUp() override { VT_REQUIRE_LAUNCHER_PORT(); }
};

// The pending update is dealt with before anything else: the program starts the installer and
// exits with 0, without a window or a server. The switches of the start decide how the installer
// brings it back.
TEST_F(SelfUpdate, AStartInstallsAPendingUpdateFirstAndComesBackAsItWasStarted) {
  struct Case {
    const char* name;
    Args switches;
    Args installer_args;
  };
  const Case cases[] = {
      {"a start by the user", {}, {"--updated"}},
      {"a login start in background mode", {"--background"}, {"--updated", "--background"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    put_pending_update(desktop, "99.0");
    Launch launch(desktop, packaged({.args = c.switches}));
    EXPECT_EQ(launch.wait_exit(20), 0) << log_text(desktop);
    // The installer runs on its own, so its record may appear only after the launcher has exited.
    ASSERT_TRUE(wait_until([&] { return !desktop.calls(kInstaller).empty(); }, 10));
    const auto call = desktop.calls(kInstaller).at(0);
    EXPECT_EQ(call.args, c.installer_args);
    // Detached: a session of its own and nothing of the program, above all no socket.
    EXPECT_EQ(call.session, call.pid);
    // On Linux an open socket is listed as "socket:[number]". A listening socket handed down to
    // the installer would keep the port taken after the program has ended.
    EXPECT_EQ(call.descriptors.find("socket:"), std::string::npos) << call.descriptors;
    EXPECT_EQ(desktop.calls().size(), 1u) << "no window: the program ends for the installer";
    EXPECT_FALSE(fs::exists(updates(desktop) / "pending.json"));
    EXPECT_NE(log_text(desktop).find("installing update 99.0\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(desktop.home())) << "the server never started";
  }
}

// Two reasons not to install: --updated holds back the install at the start even for the newer
// 99.0 and leaves the record, while 0.0.1 is no newer than the program and its record is removed.
TEST_F(SelfUpdate, AStartThatInstallsNothingServes) {
  struct Case {
    const char* name;
    Args switches;
    const char* version;
    bool pending_left;
  };
  const Case cases[] = {
      {"started again after an update", {"--updated", "--background"}, "99.0", true},
      {"the pending version is installed already", {"--background"}, "0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    put_pending_update(desktop, c.version);
    Launch launch(desktop, packaged({.args = c.switches}));
    ASSERT_TRUE(wait_until(server_answers, 20)) << log_text(desktop);
    // The update check runs at once; here the service cannot be reached.
    ASSERT_TRUE(wait_until(
        [&] { return log_text(desktop).find("update check failed: ") != std::string::npos; }, 20))
        << log_text(desktop);
    // Looked at only after the server answers and the update check has reported, so the decision
    // on the pending record has been made by then.
    EXPECT_EQ(fs::exists(updates(desktop) / "pending.json"), c.pending_left);
    EXPECT_TRUE(desktop.calls().empty());
    EXPECT_TRUE(launch.running());
  }
}

// Follows one update all the way: offered by the vendor, downloaded, verified, announced to the
// page, then installed on the page's request.
TEST_F(SelfUpdate, AnUpdateFoundAtTheStartIsInstalledWhenThePageAsks) {
  FakeDesktop desktop;
  desktop.write_config(R"({"background": false})");
  const std::string installer_bytes = desktop.program_text();
  FakeVendor vendor;
  // The address ends in .exe, but the file is stored under kInstaller, without that ending. It is
  // also relative, so it has to be resolved against VT_REMOTE.
  const std::string url = "/qvl/public/download/windows/Veltrada-Setup-99.0.exe";
  vendor.server().on("GET", "/qvl/public/download/windows/latest.json",
                     FakeReply::json(Json{{"version", "99.0"},
                                          {"url", url},
                                          {"sha256", crypto::sha256_hex(installer_bytes)}}
                                         .dump()));
  vendor.server().on("GET", url, FakeReply::typed(200, installer_bytes, "application/octet-stream"));
  Launch launch(desktop, packaged({.env = {{"VT_REMOTE", vendor.base_url()}}}));

  ASSERT_TRUE(wait_until(
      [] {
        // The port is tried first, so that the version is asked for only once something listens.
        // Until the download is finished update_ready is not "99.0" and the wait goes on.
        if (!server_answers()) return false;
        auto shown = http_request(kLauncherPort, "GET", "/qvl/local/version", {}, "", 2);
        return shown.status == 200 && Json::parse(shown.body)["update_ready"] == "99.0";
      },
      30))
      << log_text(desktop);
  EXPECT_NE(log_text(desktop).find("update ready for next launch: 99.0\n"), std::string::npos);
  EXPECT_EQ(read_file(updates(desktop) / kInstaller), installer_bytes);
  EXPECT_TRUE(desktop.calls(kInstaller).empty()) << "nothing is installed before it is asked for";

  // A POST with the launch's token; the answer comes back before the program ends, so the page
  // learns that its request was accepted.
  auto asked = http_request(kLauncherPort, "POST", "/qvl/local/update-now", {{"X-VT-Token", kToken}});
  EXPECT_EQ(asked.status, 200);
  EXPECT_EQ(asked.body, R"({"ok": true, "version": "99.0"})");
  EXPECT_EQ(launch.wait_exit(15), 0) << log_text(desktop);
  ASSERT_TRUE(wait_until([&] { return !desktop.calls(kInstaller).empty(); }, 10));
  EXPECT_EQ(desktop.calls(kInstaller).at(0).args, Args{"--updated"}) << "the program is reopened";
  // One browser window, from the first start. The fake installer only records its call and does
  // not open the program again.
  EXPECT_EQ(desktop.calls("chromium").size(), 1u);
  EXPECT_FALSE(fs::exists(updates(desktop) / "pending.json"));
}

// With the page gone in background mode the update waits while an answer is being written, and
// is installed once it is done.
TEST_F(SelfUpdate, QuietInBackgroundModeTheUpdateWaitsForAStreamedAnswer) {
  FakeDesktop desktop;
  desktop.write_config(R"({"ai": {"provider": "ollama"}})");  // background mode on
  write_file(desktop.home() / "My Veltrada" / "notes.md", "The meeting moved to Friday.");
  // Pending from the beginning. The --updated switch below keeps the start from installing it,
  // which leaves it to the watch in the running program.
  put_pending_update(desktop, "99.0");
  FakeOllama ollama;
  ollama.set_models({{"llama3:8b", 1000}});
  // Over a minute of answer: past the 45 quiet seconds after the question, its last request.
  std::vector<std::string> pieces(14, "Friday. ");
  // 14 pieces with 5 seconds between them take about 65 to 70 seconds. The check at 55 seconds
  // therefore falls after the 45 quiet seconds and before the end of the answer.
  ollama.answer_chat(pieces, {0, std::chrono::milliseconds(5000), {}});
  Launch launch(desktop, packaged({.args = {"--updated", "--background"},
                                   .env = {{"VT_OLLAMA", ollama.base_url()}}}));
  ASSERT_TRUE(wait_until(server_answers, 20)) << log_text(desktop);

  // Atomic because the reader thread sets it while this thread looks at it. The plain string
  // beside it is read only after the join.
  std::atomic<bool> answered{false};
  std::string stream;
  std::thread reader([&] {
    // The limit of 120 seconds has to outlast the whole answer, or the reader would give up in the
    // middle of it.
    auto answer = http_request(kLauncherPort, "GET",
                               "/qvl/warehouse/ask/stream?question=When%20is%20the%20meeting%3F",
                               {}, "", 120);
    stream = answer.body;
    answered = true;
  });
  const auto asked_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(asked_at + std::chrono::seconds(55));
  EXPECT_FALSE(answered) << "the answer took less time than the test needs";
  EXPECT_TRUE(launch.running()) << log_text(desktop);
  EXPECT_TRUE(desktop.calls(kInstaller).empty()) << "installed under a running answer";

  // Up to 40 seconds more, so until 95 seconds after the question: room for the rest of the answer
  // and for the watch to notice the quiet.
  ASSERT_TRUE(wait_until([&] { return !desktop.calls(kInstaller).empty(); }, 40))
      << log_text(desktop);
  // Checked as soon as the installer's record is seen and before the join, which would wait for
  // the answer and so hide a wrong order.
  EXPECT_TRUE(answered) << "the installer started before the answer was done";
  reader.join();
  EXPECT_NE(stream.find("event: done\n"), std::string::npos) << stream;
  EXPECT_EQ(desktop.calls(kInstaller).at(0).args, (Args{"--updated", "--background"}));
  EXPECT_EQ(launch.wait_exit(10), 0);
}

}  // namespace
}  // namespace vt::test
