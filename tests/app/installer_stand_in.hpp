#pragma once
// A stand-in for the update installer in in-process tests: a shell script that writes the
// arguments it was started with into a record file, one a line, followed by "end".
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace vt::test {

inline std::string stand_in_installer(const std::filesystem::path& record) {
  return "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo end; } > '" +
         record.string() + "'\n";
}

// The arguments once the record is complete, waiting up to `seconds`; nothing when the
// installer did not run.
inline std::optional<std::vector<std::string>> installer_arguments_recorded(
    const std::filesystem::path& record, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    if (std::filesystem::exists(record)) {
      const std::string text = read_file(record);
      if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0) {
        std::vector<std::string> args;
        std::istringstream lines(text.substr(0, text.size() - 4));
        for (std::string line; std::getline(lines, line);) args.push_back(line);
        return args;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

}  // namespace vt::test
