#pragma once
// Running a helper program to its end (a database's set-up or client tool) and reading what it
// printed.
#include <string>
#include <vector>

namespace vt::test {

struct CommandResult {
  int status = -1;     // the exit status; -1 when it was stopped or timed out
  std::string output;  // standard output and error together
};

// Runs `argv` (argv[0] a full path) with this process's environment plus `env` ("NAME=value"),
// standard input from `input`; ends it after `timeout_s` seconds.
CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          const std::string& input = "", double timeout_s = 60);

}  // namespace vt::test
