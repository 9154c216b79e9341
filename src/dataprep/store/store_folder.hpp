#pragma once
// Where data preparation keeps its files: the `.dataprep` folder of the workspace home.
#include <filesystem>

namespace vt::dataprep {

// The workspace home: the folder given to set_home_folder (the desktop program's start gives
// it), else VT_LOCAL_HOME, else "Veltrada" in the user's home directory; taken anew at every
// call. Safe from any thread.
std::filesystem::path home_folder();
// Fixes the home for this process (an empty path goes back to the environment).
void set_home_folder(const std::filesystem::path& home);

// `.dataprep` in the home, with its folders `flows` and `runs`, created when missing (the
// store's own folder owner-only). Throws std::filesystem::filesystem_error when it cannot be
// made.
std::filesystem::path store_folder();

// The secret fallback file, `secrets.json` in the store's folder (nothing is created).
std::filesystem::path secrets_file();

}  // namespace vt::dataprep
