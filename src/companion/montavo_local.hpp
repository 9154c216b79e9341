#pragma once
// The companion app's host: its port and per-launch token, the values it is configured with,
// and its one-time start. Safe from any thread.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vt::companion {

using Settings = std::vector<std::pair<std::string, std::string>>;

// VT_MV_PORT, else 9731; read once.
int companion_port();
// 24 random bytes, URL-safe Base64 (32 characters), made once per process; never logged.
const std::string& companion_token();

// The configuration handed to the app (MV_LOCAL, MV_LOCAL_TOKEN, MV_LOCAL_STATE, MV_LOCAL_MEDIA,
// MV_LOCAL_PORT, MV_REMOTE) for the home folder `home`.
Settings app_settings(const std::filesystem::path& home);

// Sets the app's configuration in the process environment and puts the program's ffmpeg folder
// first on PATH. Must run before any thread starts, as nothing may change the environment
// while other threads read it.
void prepare_environment(const std::filesystem::path& home);

struct StartResult {
  bool ok = false;
  std::string error;  // at most 300 characters
};

// Makes sure the app runs (loaded from the program's montavo folder and served on
// 127.0.0.1 at companion_port()); cheap once it does. Moves videos of the older folder first.
// A failed start is retried by the next call.
StartResult start(const std::filesystem::path& home);

// Moves every entry of My Veltrada/Montavo/videos whose name is free into .montavo/videos, then
// removes My Veltrada/Montavo when no file is left in it. Failures are logged, never thrown.
void move_legacy_videos(const std::filesystem::path& home);

}  // namespace vt::companion
