#pragma once
// Outside programs whose printed output tracking reads (the GitHub command-line tool). Run with
// an argument vector, never through a shell, and ended with everything they started when they
// take too long.
#include <optional>
#include <string>
#include <vector>

namespace vt::track {

struct ProgramRun {
  int exit_status = -1;  // or 128 plus the signal that ended it
  std::string output;    // standard output, at most 1 MiB
  bool timed_out = false;
};

// Runs argv[0] (a path, or a name looked up on the search path) with standard input and error
// on /dev/null, in a process group of its own that is killed after `limit_s` seconds. Nothing
// when it cannot be started. Safe from any thread.
std::optional<ProgramRun> run_for_output(const std::vector<std::string>& argv, double limit_s);

}  // namespace vt::track
