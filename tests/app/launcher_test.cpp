// The veltrada program as a whole, on its fixed port, with fake desktop programs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/desktop_fakes.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

constexpr const char* kPage = "http://localhost:9720/workspace#warehouse";
constexpr const char* kPortMessage =
    "Veltrada couldn't start because another program is using port 9720. Close that program and "
    "try again.";

std::vector<std::string> window_args(const FakeDesktop& desktop) {
  std::vector<std::string> args = {
      std::string("--app=") + kPage,
      "--user-data-dir=" + (desktop.data_folder() / "window").string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-sync",
      "--window-size=1400,900",
  };
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  return args;
}

void sleep_until(double epoch_seconds) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  double left = epoch_seconds - std::chrono::duration<double>(now).count();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Launcher : public testing::Test {
 protected:
  void SetUp() override { VT_REQUIRE_LAUNCHER_PORT(); }
};

TEST_F(Launcher, OpensTheAppWindowWithTheFirstBrowserFoundAndStartsItDetached) {
  struct Case {
    const char* name;
    std::vector<std::string> programs;
    std::map<std::string, std::string> env;
    std::string expected;  // the program that opens the page
  };
  const Case cases[] = {
      {"chromium", {"chromium", "xdg-open"}, {}, "chromium"},
      {"the list's order", {"google-chrome", "chromium-browser", "microsoft-edge"}, {},
       "microsoft-edge"},
      {"the setting names another", {"chromium", "my-browser"}, {{"VT_APP_BROWSER", "my-browser"}},
       "my-browser"},
      {"a setting naming nothing found", {"google-chrome-stable"},
       {{"VT_APP_BROWSER", "/nowhere/browser"}}, "google-chrome-stable"},
      {"no such browser: the default browser", {"xdg-open"}, {}, "xdg-open"},
      {"no such browser: $BROWSER before xdg-open", {"my-default", "xdg-open"}, {{"BROWSER", "my-default"}},
       "my-default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop(c.programs);
    Launch launch(desktop, {.env = c.env});
    ASSERT_TRUE(wait_until([&] { return !desktop.calls().empty(); }, 20)) << launch.err();
    auto calls = desktop.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.program, c.expected);
    if (c.expected == "xdg-open" || c.expected == "my-default") {
      EXPECT_EQ(call.args, std::vector<std::string>{kPage});
    } else {
      EXPECT_EQ(call.args, window_args(desktop));
      EXPECT_TRUE(std::filesystem::is_directory(desktop.data_folder() / "window"));
    }
    // A session of its own, streams on /dev/null, and no descriptor of the launcher (above all
    // not its listening socket).
    EXPECT_EQ(call.session, call.pid);
    EXPECT_EQ(call.descriptors.find("socket:"), std::string::npos) << call.descriptors;
    for (const char* fd : {" 0 -> /dev/null", " 1 -> /dev/null", " 2 -> /dev/null"})
      EXPECT_NE(call.descriptors.find(fd), std::string::npos) << call.descriptors;
    EXPECT_TRUE(launch.running());
  }
}

TEST_F(Launcher, ASecondLaunchOpensAnotherWindowAndEnds) {
  FakeDesktop desktop;
  desktop.write_config(R"({"background": false})");
  Launch first(desktop, {.env = {{"FAKE_PAGE_PINGS", "60"}}});
  ASSERT_TRUE(wait_until([&] { return desktop.calls("chromium").size() == 1; }, 20))
      << first.err();

  Launch second(desktop);
  EXPECT_EQ(second.wait_exit(15), 0) << second.err();
  // The window is started detached: its record may land a moment after the launcher ends.
  ASSERT_TRUE(wait_until([&] { return desktop.calls("chromium").size() == 2; }, 10))
      << desktop.calls("chromium").size() << " windows opened";
  EXPECT_EQ(desktop.calls("chromium")[1].args, window_args(desktop));

  Launch background(desktop, {.args = {"--background"}});
  EXPECT_EQ(background.wait_exit(15), 0) << background.err();
  EXPECT_EQ(desktop.calls("chromium").size(), 2u);

  // The first one goes on serving, and never printed the port message; each later start says
  // in one line why it ended.
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(server_answers());
  EXPECT_EQ(second.out().find("another program"), std::string::npos);
  EXPECT_EQ(second.err(), "Veltrada is already running on port 9720; opened another window of it.\n");
  EXPECT_EQ(background.err(), "Veltrada is already running on port 9720; this start ends.\n");
}

TEST_F(Launcher, APortTakenByAnotherProgramIsReportedAndNothingStarts) {
  struct Case {
    const char* name;
    std::vector<std::string> programs;
    std::map<std::string, std::string> env;
    std::string helper;  // "" when the text goes to standard output
    std::vector<std::string> helper_args;
  };
  const Case cases[] = {
      {"zenity on a display", {"chromium", "zenity", "xmessage"}, {{"DISPLAY", ":71"}}, "zenity",
       {"--info", "--no-markup", "--title=Veltrada", std::string("--text=") + kPortMessage}},
      {"xmessage without zenity", {"chromium", "xmessage"}, {{"WAYLAND_DISPLAY", "wayland-7"}},
       "xmessage", {"-title", "Veltrada", "-center", "-buttons", "OK:0", kPortMessage}},
      {"no display", {"chromium", "zenity"}, {}, "", {}},
  };
  // Another program holds the port: it listens but never answers.
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kLauncherPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 16), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop(c.programs);
    Launch launch(desktop, {.env = c.env});
    EXPECT_EQ(launch.wait_exit(30), 1) << launch.err();
    if (c.helper.empty()) {
      EXPECT_EQ(launch.out(), std::string(kPortMessage) + "\n");
      EXPECT_TRUE(desktop.calls().empty());
    } else {
      auto shown = desktop.calls(c.helper);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].args, c.helper_args);
      EXPECT_EQ(desktop.calls().size(), 1u);  // no window
    }
    EXPECT_FALSE(std::filesystem::exists(desktop.home()));
  }
  ::close(holder);
}

TEST_F(Launcher, EndsWhenThePageGoesQuietWithBackgroundModeOff) {
  FakeDesktop desktop;
  desktop.write_config(R"({"background": false})");
  Launch launch(desktop, {.env = {{"FAKE_PAGE_PINGS", "3"}, {"FAKE_BROWSER_STAYS", "150"}}});
  ASSERT_TRUE(wait_until([&] { return desktop.pings().size() == 3; }, 30)) << launch.err();
  const double last_ping = desktop.pings().back();

  sleep_until(last_ping + 35);
  EXPECT_TRUE(launch.running()) << "ended before the page was idle";
  EXPECT_EQ(launch.wait_exit(last_ping + 75 - now_s()), 0) << launch.err();

  // The window stays, but nothing of the program holds the port any more.
  const auto browser = desktop.calls("chromium").at(0).pid;
  EXPECT_EQ(::kill(browser, 0), 0);
  EXPECT_FALSE(port_in_use());
}

TEST_F(Launcher, BackgroundModeKeepsItRunningUntilTheSettingIsTurnedOff) {
  FakeDesktop desktop;  // no config.json: background mode is on
  Launch launch(desktop, {.env = {{"FAKE_PAGE_PINGS", "2"}}});
  ASSERT_TRUE(wait_until([&] { return desktop.pings().size() == 2; }, 30)) << launch.err();
  sleep_until(desktop.pings().back() + 55);
  EXPECT_TRUE(launch.running());  // (no request here: it would count as the page's)

  // The file is read again on every pass of the watch loop.
  desktop.write_config(R"({"folders": [], "background": false})");
  EXPECT_EQ(launch.wait_exit(20), 0) << launch.err();
}

TEST_F(Launcher, BackgroundSwitchOpensNoWindowAndKeepsRunning) {
  FakeDesktop desktop;
  desktop.write_config(R"({"background": false})");
  Launch launch(desktop, {.args = {"--background", "--something-else"}});
  ASSERT_TRUE(wait_until(server_answers, 20)) << launch.err();
  const double answered = now_s();
  sleep_until(answered + 55);
  EXPECT_TRUE(launch.running());
  EXPECT_TRUE(desktop.calls().empty());
  // Background mode shows the tray icon; here there is no session bus for it.
  EXPECT_NE(launch.err().find("tray not shown: "), std::string::npos) << launch.err();
}

TEST_F(Launcher, TwoLaunchesAtOnceLeaveOneInstance) {
  // Each round starts two programs at about the same moment. In the slowed rounds every bind to
  // the port takes 300 ms: started together, both find the port free and only then try to bind
  // it; the second started 450 ms later finds nobody answering yet, then the port taken by the
  // first.
  struct Round {
    const char* name;
    const char* bind_delay_ms;  // "" for none
    int second_after_ms;
  };
  const Round rounds[] = {{"as they come", "", 0},
                          {"both past the port check", "300", 0},
                          {"both past the port check, again", "300", 0},
                          {"the port bound between the checks of the second", "300", 450}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.name);
#ifdef VT_SANITIZED
    // The bind shim is preloaded ahead of the sanitizer runtime, which refuses to start then.
    if (*round.bind_delay_ms) continue;
#endif
    FakeDesktop desktop({"chromium", "zenity"});  // background mode on: a stray one would stay
    {
      LaunchOptions options{.env = {{"DISPLAY", ":71"},
                                    {"LD_PRELOAD", *round.bind_delay_ms ? VT_SLOW_BIND : ""},
                                    {"VT_TEST_BIND_DELAY_MS", round.bind_delay_ms}}};
      Launch a(desktop, options);
      std::this_thread::sleep_for(std::chrono::milliseconds(round.second_after_ms));
      Launch b(desktop, options);
      ASSERT_TRUE(wait_until([&] { return !a.running() || !b.running(); }, 30));
      ASSERT_TRUE(wait_until([&] { return desktop.calls("chromium").size() == 2; }, 30));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const bool a_ended = !a.running(), b_ended = !b.running();
      EXPECT_NE(a_ended, b_ended) << a.err() << b.err();
      EXPECT_EQ(a_ended ? a.wait_exit(0) : b.wait_exit(0), 0) << a.err() << b.err();
      EXPECT_TRUE(server_answers());
      EXPECT_TRUE(desktop.calls("zenity").empty()) << "the second start took the port as taken";
    }
    ASSERT_TRUE(wait_until([] { return !port_in_use(); }, 10));
  }
}

TEST_F(Launcher, NoWindowModeServesAloneAndNeverOpensAWindow) {
  FakeDesktop desktop;
  desktop.write_config(R"({"background": false})");
  LaunchOptions options{.env = {{"VT_NO_WINDOW", "1"}}};
  Launch launch(desktop, options);
  ASSERT_TRUE(wait_until(server_answers, 20)) << launch.err();
  Launch second(desktop, options);
  EXPECT_EQ(second.wait_exit(15), 0);
  EXPECT_EQ(second.err(), "Veltrada is already running on port 9720; this start ends.\n");
  std::this_thread::sleep_for(std::chrono::seconds(6));  // past the watch loop's first pass
  EXPECT_TRUE(launch.running());
  EXPECT_TRUE(desktop.calls().empty());
  EXPECT_EQ(launch.err().find("tray not shown"), std::string::npos);
}

TEST_F(Launcher, AnotherServerPortMovesOnlyTheServer) {
  FakeDesktop desktop;
  const int port = free_port();
  Launch launch(desktop, {.env = {{"VT_LOCAL_PORT", std::to_string(port)}}});
  // The launcher waits its hundred probes of its own port, then opens the window there anyway.
  ASSERT_TRUE(wait_until([&] { return !desktop.calls("chromium").empty(); }, 60)) << launch.err();
  EXPECT_EQ(desktop.calls("chromium")[0].args, window_args(desktop));
  auto plan = http_request(port, "GET", "/qvl/warehouse/plan");
  EXPECT_EQ(plan.status, 200);
  EXPECT_FALSE(port_in_use());
}

TEST_F(Launcher, AnInvalidServerPortEndsTheProgramBeforeAnythingIsCreated) {
  FakeDesktop desktop;
  Launch launch(desktop, {.env = {{"VT_LOCAL_PORT", "97x"}}});
  EXPECT_EQ(launch.wait_exit(15), 2);
  EXPECT_NE(launch.err().find("VT_LOCAL_PORT"), std::string::npos);
  EXPECT_TRUE(desktop.calls().empty());
  EXPECT_FALSE(std::filesystem::exists(desktop.home()));
}

}  // namespace
}  // namespace vt::test
