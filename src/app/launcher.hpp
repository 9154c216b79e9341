#pragma once
// The desktop program's entry: makes sure one workspace server runs on this computer, starts
// it on a thread of its own, opens the page in an app window, shows the tray icon in
// background mode and then watches, ending the program when the page has gone quiet unless
// background mode keeps it running, and installing downloaded updates at quiet moments.
#include <string>
#include <vector>

namespace vt::app {

// The command-line switches; any other argument is ignored.
struct Switches {
  bool background = false;  // --background: no window, keep running, tray icon
  bool updated = false;     // --updated: started again after an update
};
Switches parse_switches(const std::vector<std::string>& args);

// Whether this build is the installed program (the VT_PACKAGED build option).
bool packaged_build();

// Runs the start sequence and the watch loop; never returns (the process ends at once). The
// packaged program sends its output to log.txt and, unless VT_NO_WINDOW is set, updates itself.
[[noreturn]] void run_launcher(const Switches& switches, bool packaged = packaged_build());

}  // namespace vt::app
