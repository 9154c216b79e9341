#pragma once
// The private stage: one folder per account under the stage root, where searches and previews
// keep what they found for a day before anything reaches the workspace.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::track {

// The account's stage folder, created when missing; every file in it (not folder) last changed
// more than a day ago is deleted first, failures ignored. Throws std::filesystem_error when
// the folder cannot be made.
std::filesystem::path stage_dir(std::string_view account);

// `prefix` followed by `digits` lower-case hexadecimal digits from the system's random source.
std::string random_id(std::string_view prefix, std::size_t digits);

// Writes `stage` as "<id>.json" into the folder in one step; throws when it cannot.
void write_stage_file(const std::filesystem::path& folder, const std::string& id, const Json& stage);

// A stage id as a file name: only its letters, digits and "_" kept.
std::string clean_stage_id(std::string_view id);

// The stage file "<id>.json" of the folder as JSON; nothing when it is missing (pruned, say),
// unreadable or not a JSON object. `id` must already be a plain file name.
std::optional<Json> read_stage_file(const std::filesystem::path& folder, const std::string& id);

}  // namespace vt::track
