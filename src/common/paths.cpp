/*
 * Finds the folders the program works with and answers questions about paths. Home, program and
 * data folders come from the environment or the system, with a fallback for each; the other
 * functions expand, resolve, create and compare paths. `is_within` compares text only, so both its
 * paths should already be in one form, such as `real_path` gives.
 */
#include "common/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

namespace vt::paths {
namespace {

// The home directory of the user `name` in the password database.
std::optional<fs::path> home_of(const std::string& name) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace

fs::path user_home() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return "/";
}

fs::path expand_tilde(const std::string& path, TildeUsers users) {
  if (path.empty() || path[0] != '~') return path;
  const auto slash = path.find('/');
  // For "~web/logs" the slash is at 4 and the user is the three characters "web"; without a slash
  // the rest of the text is the user.
  const std::string user = path.substr(1, slash == std::string::npos ? slash : slash - 1);
  std::optional<fs::path> home;
  if (user.empty()) home = user_home();
  else if (users == TildeUsers::any) home = home_of(user);
  if (!home) return path;
  return slash == std::string::npos ? *home : *home / path.substr(slash + 1);
}

fs::path program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path program_data_dir() {
  if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
    return fs::path(local) / "Veltrada";
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "Veltrada";
  return user_home() / ".local" / "share" / "Veltrada";
}

fs::path real_path(const fs::path& path) {
  std::error_code ec;
  // Works for a path whose last parts do not exist yet: links are resolved in the part that does.
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) return fs::absolute(path, ec).lexically_normal();
  return out;
}

void create_private_folders(const fs::path& folder) {
  fs::path built;
  for (const auto& part : folder) {
    // Goes from the top down: "/a/b" tries "/", "/a" and "/a/b". Folders already there keep their
    // permissions.
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::system_error(errno, std::generic_category(), "cannot create " + built.string());
  }
}

bool is_within(const fs::path& root, const fs::path& path) {
  const std::string r = root.string();
  const std::string p = path.string();
  if (p == r) return true;
  if (r.empty()) return false;
  // The closing slash keeps "/data-old" out of "/data"; a root of "/" has it already, and a second
  // would match nothing.
  std::string prefix = r.back() == '/' ? r : r + '/';
  return p.rfind(prefix, 0) == 0;
}

}  // namespace vt::paths
