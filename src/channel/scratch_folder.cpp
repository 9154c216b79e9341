/*
 * Gives each video's working files a private folder, choosing the parent from the settings before
 * the base class PrivateFolder is constructed with it and a fixed name prefix.
 */
#include "channel/scratch_folder.hpp"

#include <filesystem>

#include "channel/channel_settings.hpp"

namespace vt::channel {
namespace {

std::filesystem::path scratch_root() {
  const std::filesystem::path& root = channel_settings().scratch_root;
  return root.empty() ? std::filesystem::temp_directory_path() : root;
}

}  // namespace

ScratchFolder::ScratchFolder() : PrivateFolder(scratch_root(), "veltrada-video-") {}

}  // namespace vt::channel
