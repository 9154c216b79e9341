#pragma once
// Video links: which are accepted, which name a channel or profile rather than one video, the
// link a channel is listed by, and the video link of a listed entry.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::channel {

// True when the link is one this program reads: no white space or control character in it,
// http or https, a host of the accepted video sites (also with "www." or "m." before it), and
// a path after the host. Listed entries are checked again with it before they are downloaded.
bool is_accepted_link(std::string_view link);

// True when the (trimmed) link names a YouTube channel (/@handle, /channel/, /c/), an
// Instagram profile (one name that is no post or reel) or a TikTok account (/@handle), rather
// than one video.
bool is_channel(std::string_view link);

// The link a channel is listed by: trimmed, without trailing "/", and with "/shorts" after a
// bare YouTube /@handle, so that the channel's short videos are listed.
std::string listing_link(std::string_view link);

// A listed entry's video link: its `url`, else its `webpage_url`; a bare video id (no http) in
// a YouTube listing becomes its Shorts page. Nothing when the entry has no usable link.
std::optional<std::string> entry_link(const Json& entry, std::string_view listing,
                                      std::string_view shorts_base);

}  // namespace vt::channel
