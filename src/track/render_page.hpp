#pragma once
// The headless render of script-built pages: our script render_page.mjs run by Node drives the
// machine's Chromium and prints the rendered HTML. The script refuses every request of the
// browser that the fetch rules would refuse. Renders run in a few slots, each under a hard time
// limit after which the script's whole process group is killed.
#include <filesystem>
#include <optional>
#include <string>

namespace vt::track {

struct RenderSettings {
  bool enabled = true;               // ENABLE_HEADLESS_RENDER is exactly "1" (the default)
  std::string node = "node";         // NODE_BIN, else node found on the search path
  long nav_ms = 22000;               // URL_RENDER_NAV_MS: the script's navigation budget
  double limit_s = 45;               // URL_RENDER_TIMEOUT: the wait for a slot, and for a render
  int workers = 3;                   // URL_RENDER_WORKERS: renders at once
  std::filesystem::path script;      // render_page.mjs beside the program
};

// The settings from the environment.
RenderSettings read_render_settings();
// The settings in use: read once, at the first use, for the life of the process.
const RenderSettings& render_settings();
// Replaces them before the first render (tests point the script at the build's copy this way).
void install_render_settings(RenderSettings settings);

// Whether rendering can run: enabled, the script file exists, and the Node program is found on
// the search path or exists as a path. Decided once.
bool render_available();

// The rendered page's HTML (UTF-8, undecodable bytes replaced), or nothing when rendering is
// not available, no slot came free in time, or the script failed, printed nothing or ran too
// long.
std::optional<std::string> render_html(const std::string& url);

}  // namespace vt::track
