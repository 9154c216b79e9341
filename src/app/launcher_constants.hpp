#pragma once
// The launcher's own fixed values, independent of the server's settings.
#include <string>

namespace vt::app {

// The launcher always uses this port; VT_LOCAL_PORT moves only the server.
inline constexpr int kPort = 9720;

// The page's address as shown to the browser.
inline std::string page_url() {
  return "http://localhost:" + std::to_string(kPort) + "/workspace#warehouse";
}

}  // namespace vt::app
