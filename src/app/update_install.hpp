#pragma once
// Starting a pending installer. On this system the installer is a program in the updates
// folder that replaces the program's files once this process has ended; its arguments are the
// switches with which it is to start the program again, none meaning that it is not started.
#include <filesystem>
#include <string>
#include <vector>

namespace vt::app {

// How the program comes back after the update.
struct InstallChoice {
  bool relaunch = true;     // started again as the user had it (with --updated)
  bool background = false;  // started again in background mode (--updated --background);
                            // neither: not started again
};

// The installer's arguments for a choice.
std::vector<std::string> installer_arguments(const InstallChoice& choice);

// Starts the pending installer of `folder` when pending.json names a version newer than
// `current_version` whose installer is the expected file of the folder with the recorded digest;
// pending.json is deleted first. The installer runs detached, in a session of its own, and is
// not waited for. True when it was started and the process must end now. Anything else gives
// false: a pending.json that is not usable is deleted, and a failed start is logged
// ("update install failed: ...").
bool install_pending(const std::filesystem::path& folder, const std::string& current_version,
                     const InstallChoice& choice = {});

}  // namespace vt::app
