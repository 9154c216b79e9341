#pragma once
#include <string>
#include <vector>

namespace vt::process {

// Starts a program found on the search path with the given argument vector (argv[0] first),
// never through a shell, and returns at once; a background thread reaps it. Throws
// std::system_error when it cannot be started.
void spawn_detached(const std::vector<std::string>& argv);

}  // namespace vt::process
