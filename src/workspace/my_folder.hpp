#pragma once
// The My folder: "My Veltrada" in the workspace home, where the user's own documents live.
// Everything in the program that needs it takes it from here (data preparation, which may run
// before the environment is installed, from my_folder_in of its own home).
#include <filesystem>

namespace vt::server {

// The My folder of the workspace home `home`.
std::filesystem::path my_folder_in(const std::filesystem::path& home);

// The real path of the installed environment's My folder; while it does not exist, the path
// made absolute and normal with as much of it resolved as exists. Never throws.
std::filesystem::path real_my_folder();

// Creates the installed environment's My folder when it is missing and gives its real path.
// Throws std::filesystem::filesystem_error.
std::filesystem::path made_my_folder();

}  // namespace vt::server
