/*
 * Each pass of the watch loop turns idleness, background mode and the page's update request into
 * one answer: end the program or go on. The last ping and the request come from shared server
 * state, and the idle cases are settled before the request is looked at.
 */
#include "app/watch_rules.hpp"

#include "common/files.hpp"
#include "common/json_io.hpp"
#include "common/wall_clock.hpp"
#include "workspace/long_jobs.hpp"
#include "workspace/page_activity.hpp"
#include "workspace/update_state.hpp"

namespace vt::app {

bool is_idle(double last_ping, double started_at, double now) {
  if (last_ping != 0) return now - last_ping > kIdleAfterPingS;
  return now - started_at > kIdleAfterStartS;
}

bool background_on(const std::filesystem::path& config) {
  const auto text = files::read_file_if_readable(config);
  if (!text) return true;
  auto settings = json_io::parse(*text);
  if (!settings || !settings->is_object()) return true;
  auto it = settings->find("background");
  return !(it != settings->end() && it->is_boolean() && !it->get<bool>());
}

bool watch_pass(double started_at, bool background, const std::filesystem::path& config,
                const WatchUpdates& updates) {
  const bool idle = is_idle(server::shared::last_ping(), started_at, wall_clock::now_seconds());
  const bool keep = background || background_on(config);
  if (idle && !keep) {
    // The result is ignored because the program ends here whether or not an installer started.
    if (updates.updating) updates.install_pending({.relaunch = false, .background = false});
    return true;
  }
  // A long job would die with the program: the installer waits until none runs.
  if (idle && updates.updating && server::shared::running_long_jobs().empty() &&
      updates.install_pending({.relaunch = false, .background = true}))
    return true;
  if (server::shared::update_now().is_set()) {
    if (updates.updating && updates.install_pending({.relaunch = true, .background = false}))
      return true;
    // Clearing keeps a request that started no installer from being tried again on the next pass.
    server::shared::update_now().clear();
  }
  return false;
}

}  // namespace vt::app
