#pragma once
// Starting outside programs (browsers, message box helpers, command-line tools whose output is
// read). Programs are run with an argument vector, never through a shell, with no descriptor
// of this process but their standard streams and the default signal dispositions.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::process {

// The first executable file named `name` on the search path ($PATH), or the file itself when
// `name` holds a "/". Nothing when there is none.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts argv[0] (a path) in a session of its own, with its standard streams on /dev/null, no
// other descriptor of this process, and the default signal dispositions; returns at once. A
// detached thread reaps it, so that no zombie is left. Throws std::system_error when it cannot
// be started.
void start_detached(const std::vector<std::string>& argv);

// Starts argv[0] (a path) as start_detached does and waits for it to end; its exit status, or
// 128 plus the signal that ended it. Throws std::system_error when it cannot be started.
int run_to_end(const std::vector<std::string>& argv);

struct ProgramRun {
  int exit_status = -1;  // or 128 plus the signal that ended it
  std::string output;    // standard output, at most 1 MiB
  std::string errors;    // standard error, at most 64 KiB, when kept
  bool timed_out = false;
};

// What becomes of a program's standard error: /dev/null, or read into ProgramRun::errors.
enum class Errors { discard, keep };

// Runs argv[0] (a path, or a name looked up on the search path) with standard input on
// /dev/null, standard error on /dev/null (or read, with Errors::keep) and its standard output
// read, in a process group of its own that is killed after `limit_s` seconds (so that nothing
// it started outlives it). Nothing when it cannot be started. Safe from any thread.
std::optional<ProgramRun> run_for_output(const std::vector<std::string>& argv, double limit_s,
                                         Errors errors = Errors::discard);

}  // namespace vt::process
