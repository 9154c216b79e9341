#pragma once
// The program's version and the comparison of version texts, for the update check and the
// version route.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/paths.hpp"

namespace vt::app {

// True for dotted whole numbers ("7", "1.4.2"): the only version texts that may become part of
// a file name.
bool is_version_text(std::string_view text);

// True when `version` is higher than `than`. Versions compare part by part from the left as
// whole numbers of any size; when one is a prefix of the other the shorter is lower (1.2 is
// lower than 1.2.0). A text that is not dotted whole numbers has the value of the single
// number 0.
bool is_newer(std::string_view version, std::string_view than);

// The trimmed content of version.txt in `program_folder`; "0.0.0" when it is missing,
// unreadable or empty.
std::string app_version(const std::filesystem::path& program_folder = paths::program_dir());

}  // namespace vt::app
