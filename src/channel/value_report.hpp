#pragma once
// The value page of a channel ("<name>: where the value is"): how its most viewed videos place
// value in the hook, the body and the call to action against its least viewed ones, always
// against the channel's own usual views.
#include <string>

#include "common/json.hpp"

namespace vt::channel {

// The page from the channel's videos ({id, title, url, views, x, dur, beats}, beats with their
// `part`) and the beats by video id (a video is used when its id has a non-empty beat list
// here). `kind` names the videos in the sub-title ("Shorts"). Throws std::runtime_error when no
// video is usable.
std::string value_page(const Json& videos, const Json& beats_by_id, const std::string& name,
                       const std::string& kind = "Shorts");

}  // namespace vt::channel
