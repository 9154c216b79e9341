#pragma once
// A private folder for the files of one piece of work: made with a unique name, readable only
// by this user, and removed with everything in it when the work is over.
#include <filesystem>
#include <string_view>

namespace vt {

class PrivateFolder {
 public:
  // A new owner-only folder `prefix` + a unique ending inside `parent`. Throws
  // std::system_error naming `parent` when it cannot be made.
  PrivateFolder(const std::filesystem::path& parent, std::string_view prefix);
  // Removes the folder and everything in it (errors ignored).
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vt
