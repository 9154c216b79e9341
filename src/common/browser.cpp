#include "common/browser.hpp"

#include <cstdlib>

#include "common/process.hpp"

namespace vt::browser {

void open_url(const std::string& address) {
  std::string program = "xdg-open";
  if (const char* chosen = std::getenv("BROWSER"); chosen && *chosen) {
    // $BROWSER may list several programs separated by ":"; the first one is used.
    program = chosen;
    program = program.substr(0, program.find(':'));
  }
  process::spawn_detached({program, address});
}

}  // namespace vt::browser
