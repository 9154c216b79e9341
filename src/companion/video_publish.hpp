#pragma once
// The companion app's local-mode routes: publishing one rendered video to the user's online
// account, and joining the waiting list for Instagram publishing.
#include <string>

#include "common/json.hpp"
#include "common/multipart.hpp"
#include "http/http_types.hpp"

namespace vt::companion {

// POST /qvl/local/mv-publish {doc, bed, vertical, caption, campaign, batch, when}.
server::Result post_mv_publish(server::Request& request, server::Responder& out);
// POST /qvl/local/ig-waitlist.
server::Result post_ig_waitlist(server::Request& request, server::Responder& out);

// "up_" and 6 to 40 lower-case hexadecimal digits, nothing else.
bool is_upload_id(const std::string& text);

// The app's render address for a publication body: /upmedia/<doc>?bed=...&fmt=...
std::string render_target(const std::string& doc, const Json& body);

// The text fields of the upload, cut and defaulted, in their order.
multipart::Fields upload_fields(const std::string& key, const Json& body);

}  // namespace vt::companion
