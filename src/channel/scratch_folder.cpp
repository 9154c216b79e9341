#include "channel/scratch_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "channel/channel_settings.hpp"

namespace vt::channel {

ScratchFolder::ScratchFolder() {
  const std::filesystem::path& root = channel_settings().scratch_root;
  const std::string pattern =
      ((root.empty() ? std::filesystem::temp_directory_path() : root) / "veltrada-video-XXXXXX")
          .string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {  // owner-only, unique name
    throw std::system_error(errno, std::generic_category(), "cannot make a folder for the video");
  }
  path_ = buffer.data();
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vt::channel
