#pragma once
// The engine's work folder and the folder of one run inside it.
#include <filesystem>
#include <optional>

#include "common/private_folder.hpp"

namespace vt::dataprep {

// The work folder to use: `given`, else "veltrada-dataprep" in the system's temporary folder.
// Creates it (with its parents; the folder itself owner-only) when missing. Throws
// std::runtime_error when the path is a symbolic link, not a folder, or owned by another user,
// since spill and row files of private data go there.
std::filesystem::path prepare_work_folder(const std::optional<std::filesystem::path>& given);

// A new owner-only folder "run-<unique>" inside the work folder, deleted with everything in it
// when the object goes away (errors ignored).
class RunFolder : public PrivateFolder {
 public:
  explicit RunFolder(const std::filesystem::path& work_folder) : PrivateFolder(work_folder, "run-") {}
};

}  // namespace vt::dataprep
