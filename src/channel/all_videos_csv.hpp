#pragma once
// The all-videos table of a channel: one CSV row per post, most viewed first, with its hook,
// body, call to action, value types, frame measures and views. The roll-up page is built from
// these files, so their columns and number forms stay fixed.
#include <string>

#include "common/json.hpp"

namespace vt::channel {

// The header and one row per post of the video results, each ended by CR LF.
std::string csv_text(const Json& results);

}  // namespace vt::channel
