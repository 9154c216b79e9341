/*
 * Fixes the port and token once per process, derives the app's settings from them and the home
 * folder, and starts the app. start holds one process-wide lock from its check to the end of
 * loading, so callers that arrive meanwhile wait and then find the app running. Success is
 * remembered and failure is not, which is what lets a later call try again. The same settings
 * reach the app in two ways: as environment variables and as arguments of its initialisation.
 */
#include "companion/montavo_local.hpp"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/crypto.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/utf8.hpp"
#include "companion/app_host.hpp"
#include "workspace/environment.hpp"
#include "workspace/my_folder.hpp"

namespace vt::companion {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kErrorLimit = 300;
constexpr std::size_t kMoveErrorLimit = 160;

// `lock` guards the other two members; start holds it for its whole run.
struct Started {
  std::mutex lock;
  bool ok = false;
  std::string error;
};

Started& started() {
  static Started state;
  return state;
}

// A listing error is thrown and not answered with false, because the caller deletes the folder on
// false.
bool holds_a_file(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec)) return true;
  }
  if (ec) throw fs::filesystem_error("cannot list the folder", folder, ec);
  return false;
}

}  // namespace

int companion_port() {
  static const int port = [] {
    const char* text = std::getenv("VT_MV_PORT");
    if (!text || !*text) return 9731;
    // stoi throws on text that does not begin with a number and on one too large for an int; both
    // give the default port.
    try {
      return std::stoi(text);
    } catch (const std::exception&) {
      return 9731;
    }
  }();
  return port;
}

const std::string& companion_token() {
  static const std::string token = [] {
    // 24 bytes are eight groups of three, and each group becomes four Base64 characters: 8 * 4 =
    // 32, with no padding.
    std::string text = crypto::base64url(crypto::random_bytes(24));
    return text.substr(0, 32);
  }();
  return token;
}

// MV_LOCAL_MEDIA must stay the folder that move_legacy_videos moves into, or the app would not
// find the moved videos there.
Settings app_settings(const fs::path& home) {
  const fs::path state = home / ".montavo";
  return {{"MV_LOCAL", "1"},
          {"MV_LOCAL_TOKEN", companion_token()},
          {"MV_LOCAL_STATE", state.string()},
          {"MV_LOCAL_MEDIA", (state / "videos").string()},
          {"MV_LOCAL_PORT", std::to_string(companion_port())},
          {"MV_REMOTE", server::env().remote}};
}

void prepare_environment(const fs::path& home) {
  // The last argument makes these values replace ones inherited from the parent process.
  for (const auto& [name, value] : app_settings(home)) ::setenv(name.c_str(), value.c_str(), 1);
  const fs::path tools = paths::program_dir() / "ffmpeg";
  std::error_code ec;
  if (fs::is_directory(tools, ec)) {
    const char* path = std::getenv("PATH");
    std::string value = tools.string() + ":" + (path ? path : "");
    ::setenv("PATH", value.c_str(), 1);
  }
}

void move_legacy_videos(const fs::path& home) {
  const fs::path legacy_app = server::my_folder_in(home) / "Montavo";
  const fs::path legacy = legacy_app / "videos";
  try {
    if (!fs::is_directory(legacy)) return;
    const fs::path videos = home / ".montavo" / "videos";
    fs::create_directories(videos);
    for (const auto& entry : fs::directory_iterator(legacy)) {
      const fs::path target = videos / entry.path().filename();
      // symlink_status does not follow links, so even a dangling link counts as a taken name. The
      // check matters because rename silently replaces an existing file.
      if (fs::exists(fs::symlink_status(target))) continue;
      // rename cannot cross file systems; it then throws, the move ends in the log line below, and
      // the remaining entries stay where they are.
      fs::rename(entry.path(), target);
    }
    // A video skipped because its name was taken is still in the old folder, and this test keeps
    // the folder for its sake.
    if (!holds_a_file(legacy_app)) fs::remove_all(legacy_app);
  } catch (const std::exception& error) {
    log::line("montavo", "move videos: " + utf8::first_chars(error.what(), kMoveErrorLimit));
  }
}

StartResult start(const fs::path& home) {
  Started& state = started();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.ok) return {true, ""};
  // Once before the app serves, not on every request passed through to it.
  move_legacy_videos(home);
  try {
    serve_app(paths::program_dir() / "montavo" / "montavo_app.so", app_settings(home),
              companion_port());
    state.ok = true;
    state.error.clear();
    return {true, ""};
  } catch (const std::exception& error) {
    state.error = utf8::first_chars(error.what(), kErrorLimit);
    log::line("montavo", "failed to start: " + state.error);
    return {false, state.error};
  }
}

}  // namespace vt::companion
