/*
 * Opens the workspace page in a browser. open_window takes the program from find_app_browser and
 * starts it detached with app_window_arguments, or turns to the default browser when there is
 * none. Exceptions from these steps end in the launcher log.
 */
#include "app/app_window.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <system_error>

#include "app/launcher_constants.hpp"
#include "app/launcher_log.hpp"
#include "common/browser.hpp"
#include "common/paths.hpp"
#include "common/process.hpp"

namespace vt::app {

const std::vector<std::string> kAppBrowsers = {
    "microsoft-edge-stable", "microsoft-edge",       "chromium",
    "chromium-browser",      "google-chrome-stable", "google-chrome",
};

std::optional<std::filesystem::path> find_app_browser() {
  // A variable set to empty counts as unset. A name that is not found is logged, and the search
  // goes on with the list.
  if (const char* chosen = std::getenv("VT_APP_BROWSER"); chosen && *chosen) {
    if (auto found = process::find_program(chosen)) return found;
    launcher_log(std::string("the browser named by VT_APP_BROWSER was not found: ") + chosen);
  }
  for (const auto& name : kAppBrowsers)
    if (auto found = process::find_program(name)) return found;
  return std::nullopt;
}

std::vector<std::string> app_window_arguments(const std::string& url,
                                              const std::filesystem::path& profile, bool as_root) {
  // The separate profile matters: Chromium started on a profile already in use passes the request
  // to the running process, and switches given here could then have no effect.
  std::vector<std::string> args = {
      "--app=" + url,
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-sync",
      "--window-size=1400,900",
  };
  if (as_root) args.push_back("--no-sandbox");
  return args;
}

void open_window() {
  const std::string url = page_url();
  try {
    if (auto browser = find_app_browser()) {
      const auto profile = paths::program_data_dir() / "window";
      std::error_code ec;
      // The error code form does not throw for a folder that cannot be made, so the browser is
      // still started.
      std::filesystem::create_directories(profile, ec);
      std::vector<std::string> argv = {browser->string()};
      for (auto& a : app_window_arguments(url, profile, ::geteuid() == 0)) argv.push_back(a);
      process::start_detached(argv);
      return;
    }
    // Without one, the default browser, found as for every other address ($BROWSER, then
    // xdg-open).
    try {
      // A std::system_error here gets the message listing what was tried; other exceptions reach
      // the outer handler.
      browser::open_url(url);
    } catch (const std::system_error&) {
      launcher_log("no browser found to open " + url +
                   " (looked for a Chromium-family browser, $BROWSER and xdg-open)");
    }
  } catch (const std::exception& e) {
    launcher_log(std::string("could not open the window: ") + e.what());
  }
}

}  // namespace vt::app
