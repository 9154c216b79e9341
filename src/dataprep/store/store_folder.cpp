/*
 * Works out where the store lies and creates its folders on demand. A home set in the process wins
 * over the environment variable, which wins over a folder in the user's home. Each call looks
 * again, so a change takes effect at the next one.
 */
#include "dataprep/store/store_folder.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/paths.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

std::mutex& home_mutex() {
  static std::mutex mutex;
  return mutex;
}

fs::path& fixed_home() {
  static fs::path home;
  return home;
}

// Creates a folder owner-only (whatever the umask); an existing folder is left as it is.
void make_private_folder(const fs::path& folder) {
  // The umask can only take bits away from 0700, never add access for others. A failure is fine
  // when the folder already exists, for instance because another process was faster.
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder);
}

}  // namespace

fs::path home_folder() {
  {
    std::lock_guard lock(home_mutex());
    // An empty path means that none is set, so set_home_folder with an empty path returns to the
    // environment.
    if (!fixed_home().empty()) return fixed_home();
  }
  if (const char* home = std::getenv("VT_LOCAL_HOME"); home != nullptr && *home != '\0')
    return paths::expand_tilde(home);
  return paths::user_home() / "Veltrada";
}

void set_home_folder(const fs::path& home) {
  std::lock_guard lock(home_mutex());
  fixed_home() = home;
}

fs::path store_folder() {
  const fs::path home = home_folder();
  fs::create_directories(home);
  const fs::path folder = home / ".dataprep";
  // Must come before the two subfolders: create_directories would otherwise create the parent with
  // default permissions.
  make_private_folder(folder);
  fs::create_directories(folder / "flows");
  fs::create_directories(folder / "runs");
  return folder;
}

// Only builds the path; unlike store_folder it creates nothing.
fs::path secrets_file() { return home_folder() / ".dataprep" / "secrets.json"; }

}  // namespace vt::dataprep
