#pragma once
// A private folder for the files of one video while it is read.
#include "common/private_folder.hpp"

namespace vt::channel {

// A new owner-only folder "veltrada-video-<unique>" in the scratch root of the settings (the
// system's temporary folder unless set), removed with everything in it when the object goes
// away. Throws std::system_error when it cannot be made.
class ScratchFolder : public PrivateFolder {
 public:
  ScratchFolder();
};

}  // namespace vt::channel
