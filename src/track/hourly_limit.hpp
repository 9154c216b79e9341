#pragma once
// The hourly limits on searches and previews, kept as lists of times in the stage folder.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vt::track {

// Counts one use in `file` (a JSON list of epoch-second times) when fewer than `limit` of its
// times are less than an hour before `now`; otherwise refuses and writes nothing. Older times
// are dropped; an unreadable file counts as empty. Every count of the process holds one lock
// from reading to writing.
bool count_use(const std::filesystem::path& file, std::size_t limit, double now);

// Counts one search of the account (30 in any hour, file "srate.json" of its stage folder).
bool search_rate_ok(std::string_view account);

}  // namespace vt::track
