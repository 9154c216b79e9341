#pragma once
// Runs a program to its end with a given standard input and environment, for black-box tests
// of the console program and of the MCP client scripts.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt::test {

struct ProgramResult {
  int exit_status = -1;  // -1 when it had to be killed
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs argv[0] with the process's environment changed by `env` (an empty value removes the
// variable) and `input` on standard input; kills it after `timeout_s`. Files for the streams
// go to `scratch`.
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, const std::string& input,
                          const std::filesystem::path& scratch, double timeout_s = 120);

}  // namespace vt::test
