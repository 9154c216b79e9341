#pragma once
// A private folder for the files of one video while it is read.
#include <filesystem>

namespace vt::channel {

// A new owner-only folder "veltrada-video-<unique>" in the scratch root of the settings (the
// system's temporary folder unless set), removed
// with everything in it when the object goes away (errors ignored). Throws
// std::system_error when it cannot be made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vt::channel
