#include "common/browser.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/process.hpp"

namespace vt::browser {

void open_url(const std::string& address) {
  std::string program = "xdg-open";
  if (const char* chosen = std::getenv("BROWSER"); chosen && *chosen) {
    // $BROWSER may list several programs separated by ":"; the first one is used.
    program = chosen;
    program = program.substr(0, program.find(':'));
  }
  auto found = process::find_program(program);
  if (!found)
    throw std::system_error(ENOENT, std::generic_category(), "cannot find " + program);
  process::start_detached({found->string(), address});
}

}  // namespace vt::browser
