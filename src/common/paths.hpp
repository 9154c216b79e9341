#pragma once
#include <filesystem>
#include <string>

namespace vt::paths {

namespace fs = std::filesystem;

// The user's home directory: $HOME, else the password database's entry.
fs::path user_home();

// Whose home a leading "~name" may name: only the user's own ("~" alone), or any user's.
enum class TildeUsers { own, any };

// A leading "~" (alone or before "/") becomes the user's home directory. With TildeUsers::any,
// "~name" (alone or before "/") becomes that user's home directory too; it stays as it is when
// there is no such user.
fs::path expand_tilde(const std::string& path, TildeUsers users = TildeUsers::own);

// The folder that holds the running program (from /proc/self/exe).
fs::path program_dir();

// The per-user program data folder: $LOCALAPPDATA/Veltrada when LOCALAPPDATA is set,
// else $XDG_DATA_HOME/Veltrada, else ~/.local/share/Veltrada. Never the workspace home.
fs::path program_data_dir();

// The real path when the file exists, else the path made absolute and normal with as much of it
// resolved as exists. Never throws.
fs::path real_path(const fs::path& path);

// Creates `folder` and every missing folder above it, each new one for its owner only (0700);
// folders that exist are left as they are. Throws std::system_error.
void create_private_folders(const fs::path& folder);

// True when `path` is `root` or lies below it, compared as texts of already-real paths
// (the root followed by a separator, so "/a/bc" is not inside "/a/b").
bool is_within(const fs::path& root, const fs::path& path);

}  // namespace vt::paths
