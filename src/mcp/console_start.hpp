#pragma once
// The console program's start-up steps before it serves: its log file and its TLS trust.
#include <filesystem>
#include <optional>
#include <string>

namespace vt::mcp {

// Creates `folder` (with its parents) and sends standard error, at the descriptor level, to
// mcp-log.txt in it, opened for appending; each line reaches the file when it ends. Throws
// std::system_error (or std::filesystem::filesystem_error) when either cannot be done.
void start_log(const std::filesystem::path& folder);

// Nothing when `bundle`, the certificate store that TLS connections verify against, is a
// readable file holding at least one certificate; else what is wrong with it.
std::optional<std::string> trust_store_problem(const std::filesystem::path& bundle);

}  // namespace vt::mcp
