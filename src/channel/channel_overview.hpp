#pragma once
// The "what works in these videos" page of a channel: its most viewed tenth against its least
// viewed tenth, each habit against the channel's usual views, the frames of the best and worst
// videos, and the top and bottom ten.
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::channel {

// The page, or nothing when fewer than 4 results have views and a typed beat.
std::optional<std::string> overview_page(const std::string& name, const Json& results);

}  // namespace vt::channel
