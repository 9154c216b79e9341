#pragma once
// The files an own-mode run writes after its comparison pages: the "what works" page, the
// all-videos CSV, the first-frames file, and the roll-up over every channel folder of
// "My video analyses".
#include <filesystem>
#include <functional>
#include <string>

#include "common/json.hpp"

namespace vt::channel {

// Called with each written path, in writing order.
using OnWritten = std::function<void(const std::filesystem::path&)>;
// Called with the text of each step that failed; the steps after it still run.
using OnFailed = std::function<void(const std::string&)>;

void website_reports(const std::string& name, const Json& results,
                     const std::filesystem::path& channel_folder,
                     const std::filesystem::path& analyses_folder, const OnWritten& written,
                     const OnFailed& failed);

// Rebuilds the roll-up page from every channel folder in `analyses_folder`; the written path,
// or empty when no folder has rows (the old page then stays).
std::filesystem::path write_rollup(const std::filesystem::path& analyses_folder);

}  // namespace vt::channel
