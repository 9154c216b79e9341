#pragma once
// Starting a program under test: its arguments and whole environment given, standard input on
// /dev/null, standard output and error into files the test reads.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt::test {

// The process id of the started program; throws when it cannot be started.
pid_t spawn_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::filesystem::path& out, const std::filesystem::path& err);

}  // namespace vt::test
