#pragma once
// Connecting Claude Desktop in one click: an entry in Claude Desktop's own settings file makes
// it start the console program veltrada-mcp, and the page learns the MCP address that other
// clients use over HTTP. Everything else in that file stays as it was.
#include <filesystem>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::mcp {

// The key of this system's entry under `mcpServers`.
inline constexpr const char* kClaudeServerKey = "veltrada";

// Claude Desktop's settings file: Claude/claude_desktop_config.json in $XDG_CONFIG_HOME when it
// names an absolute folder, else in ~/.config.
std::filesystem::path claude_desktop_config_path();

// The entry that starts the console program: {command: the absolute path of veltrada-mcp beside
// this program}; the console program takes no arguments.
Json mcp_launch_entry();

// What the page shows: {mcp_url, claude_desktop: the settings file's folder exists,
// claude_added: the file's mcpServers holds this system's key}.
Json connect_info(const std::filesystem::path& settings_file, int port);

// Adds (or replaces) this system's entry in the settings file, keeping every other member and
// server in its order: a backup copy `<file>.bak` first (content, mode and times), then the
// whole file replaced in one step with its own mode (0600 for a new file). 200 {ok, path}, or
// 409 "unreadable" with nothing touched when the file cannot be read, is no JSON object or has
// an mcpServers that is no object. Throws when a file cannot be written. Calls are serialised.
server::Answer connect_claude_desktop(const std::filesystem::path& settings_file);

// GET /qvl/local/connect-info and POST /qvl/local/connect-claude.
server::Result get_connect_info(server::Request& request, server::Responder& out);
server::Result post_connect_claude(server::Request& request, server::Responder& out);

}  // namespace vt::mcp
