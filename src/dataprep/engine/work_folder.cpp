/*
 * Creates the work folder or accepts one already there, then checks what stands at the path, so
 * both cases pass the same tests before the path is returned.
 */
#include "dataprep/engine/work_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vt::dataprep {

namespace fs = std::filesystem;

fs::path prepare_work_folder(const std::optional<fs::path>& given) {
  const fs::path folder = given ? *given : fs::temp_directory_path() / "veltrada-dataprep";
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path());
  // mkdir sets the owner-only mode as it creates the folder. EEXIST is let through because the
  // checks below judge the existing entry.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("could not create the work folder " + folder.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  // lstat describes a link itself, where stat would follow it and hide it from the test below.
  if (::lstat(folder.c_str(), &info) != 0) {
    throw std::runtime_error("could not read the work folder " + folder.string() + ": " + std::strerror(errno));
  }
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
    throw std::runtime_error("the work folder " + folder.string() + " is not a folder");
  }
  if (info.st_uid != ::geteuid()) {
    throw std::runtime_error("the work folder " + folder.string() + " belongs to another user");
  }
  return folder;
}

}  // namespace vt::dataprep
