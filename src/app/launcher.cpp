#include "app/launcher.hpp"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "app/app_version.hpp"
#include "app/app_window.hpp"
#include "app/launcher_constants.hpp"
#include "app/launcher_log.hpp"
#include "app/message_box.hpp"
#include "app/probe.hpp"
#include "app/server_main.hpp"
#include "app/tray.hpp"
#include "app/update_check.hpp"
#include "app/update_files.hpp"
#include "app/update_install.hpp"
#include "app/watch_rules.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/trust_store.hpp"
#include "common/wall_clock.hpp"
#include "workspace/environment.hpp"

namespace vt::app {
namespace {

// The flags fixed at start.
struct Flags {
  bool background = false;  // --background
  bool no_window = false;   // VT_NO_WINDOW: the server alone, for build checks
  bool updating = false;    // packaged and windowed: looks for and installs updates
};

// Ends the process at once: no thread is joined, nothing is closed, the window and the tray are
// not told. Finished output is flushed so that no line is lost on a pipe.
[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

std::filesystem::path launcher_home() {
  const char* home = std::getenv("VT_LOCAL_HOME");
  return paths::expand_tilde(home && *home ? home : "~/Veltrada");
}

// What a start does when a workspace server already runs: one more window (none in background
// or without windows), a line that says so, and the end of this process.
[[noreturn]] void hand_over_to_running(const Flags& flags) {
  const bool window = !flags.background && !flags.no_window;
  if (window) open_window();
  launcher_log("Veltrada is already running on port " + std::to_string(kPort) +
               (window ? "; opened another window of it." : "; this start ends."));
  end_process(0);
}

void sleep_s(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool install_pending_update(const InstallChoice& choice) {
  return install_pending(updates_folder(), app_version(), choice);
}

[[noreturn]] void watch(const Flags& flags, const std::filesystem::path& config) {
  const double started_at = wall_clock::now_seconds();
  const WatchUpdates updates{flags.updating, install_pending_update};
  do {
    sleep_s(5);
  } while (!watch_pass(started_at, flags.background, config, updates));
  end_process(0);
}

}  // namespace

Switches parse_switches(const std::vector<std::string>& args) {
  Switches s;
  for (const auto& a : args) {
    if (a == "--background") s.background = true;
    if (a == "--updated") s.updated = true;
  }
  return s;
}

bool packaged_build() {
#ifdef VT_PACKAGED
  return true;
#else
  return false;
#endif
}

void run_launcher(const Switches& switches, bool packaged) {
  std::signal(SIGPIPE, SIG_IGN);  // a page that goes away mid-answer must not end the program
  if (packaged) send_output_to_log(paths::program_data_dir());
  if (auto problem = trust_store::problem(trust_store::system_ca_bundle()))
    launcher_log("trust store unavailable, secure connections may fail: " + *problem);

  Flags flags;
  flags.background = switches.background;
  const char* no_window = std::getenv("VT_NO_WINDOW");
  flags.no_window = no_window && *no_window;
  flags.updating = packaged && !flags.no_window;

  if (running(kPort)) hand_over_to_running(flags);
  // A login start (--background) comes back in background mode after the update.
  if (flags.updating && !switches.updated &&
      install_pending_update({.relaunch = true, .background = flags.background}))
    end_process(0);
  if (port_taken(kPort)) {
    // Another start may have bound the port between the two checks: then it is ours.
    if (running(kPort)) hand_over_to_running(flags);
    message("Veltrada couldn't start because another program is using port " +
            std::to_string(kPort) + ". Close that program and try again.");
    end_process(1);
  }

  try {
    server::initialise();
  } catch (const server::EnvironmentError& e) {
    std::fprintf(stderr, "veltrada: %s\n", e.what());
    end_process(2);
  }
  // The port is bound here, before the server thread starts, so that of two starts at once
  // only one serves; the other one finds it taken and hands over like any second start.
  server::BoundListeners bound;
  try {
    bound = server::bind_listeners();
  } catch (const std::exception& e) {
    log::line("local", "cannot listen on port " + std::to_string(server::env().port) + ": " +
                           e.what());
    if (running(kPort)) hand_over_to_running(flags);
    if (!flags.background && !flags.no_window) open_window();
    end_process(1);
  }
  std::thread([bound = std::move(bound)]() mutable {
    server::serve_listeners(std::move(bound));
  }).detach();

  for (int attempt = 0; attempt < 100; ++attempt) {
    if (running(kPort)) break;
    sleep_s(0.1);
  }

  if (flags.no_window) {
    for (;;) sleep_s(3600);
  }
  if (!flags.background) open_window();
  const auto config = launcher_home() / "config.json";
  if (flags.background || background_on(config)) start_tray(open_window);
  if (flags.updating) start_update_checks({server::env().remote, updates_folder(), app_version()});
  watch(flags, config);
}

}  // namespace vt::app
