#pragma once
// The desktop program's entry: makes sure one workspace server runs on this computer, starts
// it on a thread of its own, opens the page in an app window, shows the tray icon in
// background mode and then watches, ending the program when the page has gone quiet unless
// background mode keeps it running.
#include <string>
#include <vector>

namespace vt::app {

// The command-line switches; any other argument is ignored.
struct Switches {
  bool background = false;  // --background: no window, keep running, tray icon
  bool updated = false;     // --updated: started again after an update
};
Switches parse_switches(const std::vector<std::string>& args);

// Runs the start sequence and the watch loop; never returns (the process ends at once).
[[noreturn]] void run_launcher(const Switches& switches);

}  // namespace vt::app
