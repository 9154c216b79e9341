#pragma once
// The console program's start-up step before it serves: its log file.
#include <filesystem>

namespace vt::mcp {

// Creates `folder` (with its parents) and sends standard error, at the descriptor level, to
// mcp-log.txt in it, opened for appending; each line reaches the file when it ends. Throws
// std::system_error (or std::filesystem::filesystem_error) when either cannot be done.
void start_log(const std::filesystem::path& folder);

}  // namespace vt::mcp
