/*
 * Names the My folder under a home and resolves the installed environment's one.
 */
#include "workspace/my_folder.hpp"

#include "common/paths.hpp"
#include "workspace/environment.hpp"

namespace vt::server {

fs::path my_folder_in(const fs::path& home) { return home / "My Veltrada"; }

fs::path real_my_folder() { return paths::real_path(env().my_folder); }

fs::path made_my_folder() {
  // Must come first: canonical throws for a path that does not exist.
  fs::create_directories(env().my_folder);
  return fs::canonical(env().my_folder);
}

}  // namespace vt::server
