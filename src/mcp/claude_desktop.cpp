/*
 * Reports whether this program's entry is in Claude Desktop's settings file, and adds it on
 * request. Both start from find_settings, which tells apart a file that is absent, one that is
 * present but unusable, and a usable one. connect_info only reads. connect_claude_desktop refuses
 * an unusable file, backs up a usable one, then sets its own entry under mcpServers and writes the
 * whole file back. The two route handlers supply the real path and port.
 */
#include "mcp/claude_desktop.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "common/atomic_write.hpp"
#include "common/json_io.hpp"
#include "common/paths.hpp"
#include "workspace/environment.hpp"

namespace vt::mcp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnreadableMessage =
    "Claude Desktop's settings file couldn't be read, so it wasn't changed.";

// The settings file as found: absent, or present with its bytes and, when usable, its object.
struct FoundSettings {
  bool exists = false;
  std::string bytes;
  std::optional<Json> usable;  // an object whose mcpServers, if any, is an object
  struct stat status {};
};

FoundSettings find_settings(const fs::path& file) {
  FoundSettings found;
  // lstat looks at a link itself, so a dangling link counts as present. Only ENOENT means absent;
  // after another error, such as EACCES, the file is treated as present, so that it is not taken
  // for a missing one and overwritten.
  if (::lstat(file.c_str(), &found.status) != 0 && errno == ENOENT) return found;
  found.exists = true;  // whatever stands there is Claude Desktop's, even when unreadable
  std::ifstream in(file, std::ios::binary);
  if (!in) return found;
  std::ostringstream text;
  text << in.rdbuf();
  // This stat follows links, unlike the one above, so the backup gets the mode and times of the
  // file whose bytes were read.
  if (in.bad() || ::stat(file.c_str(), &found.status) != 0) return found;
  found.bytes = text.str();
  auto parsed = json_io::parse(found.bytes);
  if (!parsed || !parsed->is_object()) return found;
  const auto servers = parsed->find("mcpServers");
  // An mcpServers that is, say, a list cannot take a named entry, so the file stays unusable and
  // is left alone.
  if (servers != parsed->end() && !servers->is_object()) return found;
  found.usable = std::move(*parsed);
  return found;
}

// The previous content beside the file, with its mode and its access and modification times.
void write_backup(const fs::path& file, const FoundSettings& found) {
  const fs::path backup = file.string() + ".bak";
  write_file_atomic(backup, found.bytes, found.status.st_mode & 0777);
  // Set after the write, which itself gives the backup new times. A failure throws while the
  // settings file is still untouched, as the backup comes first.
  const timespec times[2] = {found.status.st_atim, found.status.st_mtim};
  if (::utimensat(AT_FDCWD, backup.c_str(), times, 0) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot set the backup's times");
}

}  // namespace

fs::path claude_desktop_config_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls back to ~/.config; the XDG specification has relative
  // paths ignored.
  const fs::path config = xdg && *xdg && fs::path(xdg).is_absolute()
                              ? fs::path(xdg)
                              : paths::user_home() / ".config";
  return config / "Claude" / "claude_desktop_config.json";
}

Json mcp_launch_entry() {
  return Json{{"command", (paths::program_dir() / "veltrada-mcp").string()}};
}

Json connect_info(const fs::path& settings_file, int port) {
  std::error_code ec;
  const FoundSettings found = find_settings(settings_file);
  bool added = false;
  if (found.usable) {
    const auto servers = found.usable->find("mcpServers");
    added = servers != found.usable->end() && servers->contains(kClaudeServerKey);
  }
  // Passing ec makes is_directory return false instead of throwing when the folder cannot be
  // examined.
  return Json{{"mcp_url", "http://localhost:" + std::to_string(port) + "/mcp"},
              {"claude_desktop", fs::is_directory(settings_file.parent_path(), ec)},
              {"claude_added", added}};
}

server::Answer connect_claude_desktop(const fs::path& settings_file) {
  // One lock for the whole process: two requests at once could otherwise read the same old file
  // and overwrite each other's backup and result. It does not hold off other programs.
  static std::mutex connecting;
  std::lock_guard lock(connecting);
  FoundSettings found = find_settings(settings_file);
  if (found.exists && !found.usable)
    return server::Answer::of(409, Json{{"error", "unreadable"}, {"message", kUnreadableMessage}});

  Json settings = Json::object();
  if (found.exists) {
    write_backup(settings_file, found);
    settings = std::move(*found.usable);
  } else {
    // Claude Desktop's settings commonly hold other servers' keys.
    paths::create_private_folders(settings_file.parent_path());
  }
  // Created only when missing, so entries of other servers are kept. The line after it replaces an
  // entry already under kClaudeServerKey, so a repeated call adds no second one.
  if (!settings.contains("mcpServers")) settings["mcpServers"] = Json::object();
  settings["mcpServers"][kClaudeServerKey] = mcp_launch_entry();
  write_file_atomic_keeping_mode(settings_file, json_io::encode_indented(settings, 2), 0600);
  return server::Answer::of(200, Json{{"ok", true}, {"path", settings_file.string()}});
}

server::Result get_connect_info(server::Request&, server::Responder&) {
  return server::Answer::of(200, connect_info(claude_desktop_config_path(), server::env().port));
}

server::Result post_connect_claude(server::Request&, server::Responder&) {
  return connect_claude_desktop(claude_desktop_config_path());
}

}  // namespace vt::mcp
