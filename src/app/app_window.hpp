#pragma once
// The workspace page in an app window: a Chromium-family browser started with --app, a window
// without tabs or address bar, on a browser profile of its own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::app {

// The browsers looked for on the search path, in this order.
extern const std::vector<std::string> kAppBrowsers;

// The app window's browser: the program that VT_APP_BROWSER names (a path, or a name on the
// search path) when it is found, else the first of kAppBrowsers on the search path.
std::optional<std::filesystem::path> find_app_browser();

// The browser's arguments after its own name: the page as an app, the profile folder, the
// switches that keep the window plain, and --no-sandbox when `as_root` (Chromium refuses to
// start as root otherwise).
std::vector<std::string> app_window_arguments(const std::string& url,
                                              const std::filesystem::path& profile, bool as_root);

// Opens the workspace page: in an app window when a browser is found (creating the profile
// folder `window` in the program data folder), else in the default browser through xdg-open.
// Returns at once; the browser is never waited for or watched. Failures are logged.
void open_window();

}  // namespace vt::app
