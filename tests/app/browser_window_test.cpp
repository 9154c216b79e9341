// The app window in the real Debian chromium, on a virtual display.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/desktop_fakes.hpp"
#include "support/server_process.hpp"

namespace vt::test {
namespace {

// Process ids whose command line holds `text`.
std::vector<pid_t> processes_with(const std::string& text) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string line = read_file_or_empty("/proc/" + std::to_string(pid) + "/cmdline");
    if (line.find(text) != std::string::npos) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

TEST(BrowserWindow, RealChromiumShowsThePageAndItsPingsKeepTheProgramAlive) {
  VT_REQUIRE_LAUNCHER_PORT();
  bool has_browser = false;
  for (const char* b : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome",
                        "/usr/bin/google-chrome-stable", "/usr/bin/microsoft-edge",
                        "/usr/bin/microsoft-edge-stable"})
    has_browser |= ::access(b, X_OK) == 0;
  if (!has_browser) GTEST_SKIP() << "no Chromium-family browser is installed (scripts/setup)";
  const char* display = std::getenv("DISPLAY");
  ASSERT_TRUE(display && *display) << "run under xvfb-run";
  FakeDesktop desktop(std::vector<std::string>{});
  desktop.write_config(R"({"background": false})");
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display}};
  if (const char* auth = std::getenv("XAUTHORITY")) env["XAUTHORITY"] = auth;
  Launch launch(desktop, {.env = env});
  const auto started = std::chrono::steady_clock::now();

  ASSERT_TRUE(wait_until(server_answers, 20)) << launch.err();
  if (http_request(kLauncherPort, "GET", "/workspace").status != 200)
    GTEST_SKIP() << "the workspace page is not served by this build yet";

  const std::string profile = "--user-data-dir=" + (desktop.data_folder() / "window").string();
  ASSERT_TRUE(wait_until([&] { return !processes_with(profile).empty(); }, 30)) << launch.err();

  // Well past the idle time of a page that loaded once and went quiet.
  std::this_thread::sleep_until(started + std::chrono::seconds(75));
  EXPECT_TRUE(launch.running()) << "the page's pings did not keep the program alive";
  EXPECT_FALSE(processes_with(profile).empty()) << "the browser ended";

  // Closing the window ends the program, background mode being off.
  for (pid_t pid : processes_with(profile)) ::kill(pid, SIGKILL);
  EXPECT_EQ(launch.wait_exit(80), 0) << launch.err();
}

}  // namespace
}  // namespace vt::test
