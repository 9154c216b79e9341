#include "app/message_box.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "common/process.hpp"

namespace vt::app {
namespace {

bool display_set() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

// Runs the first helper found and waits for it; true when it was closed with OK. A helper
// that fails (no usable display, for one) answers otherwise, and the text then goes to
// standard output as well, so that it is never lost; a dismissed box does the same.
bool show_with_helper(const std::string& text) {
  const std::vector<std::vector<std::string>> helpers = {
      {"zenity", "--info", "--no-markup", "--title=Veltrada", "--text=" + text},
      {"xmessage", "-title", "Veltrada", "-center", "-buttons", "OK:0", text},
  };
  for (auto argv : helpers) {
    auto program = process::find_program(argv[0]);
    if (!program) continue;
    argv[0] = program->string();
    try {
      return process::run_to_end(argv) == 0;
    } catch (const std::exception&) {
      continue;  // found but not startable: try the next one
    }
  }
  return false;
}

}  // namespace

void message(const std::string& text) {
  if (display_set() && show_with_helper(text)) return;
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace vt::app
