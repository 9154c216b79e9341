#pragma once
// Server-Sent Events written straight to the connection: the stream's head, then one event per
// write, so that each leaves on its own as it happens.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server {

// One event as sent: "event: NAME", "data: " and the JSON on one line, then an empty line.
std::string sse_event(std::string_view name, const Json& data);

// Status 200 with Content-Type "text/event-stream", Cache-Control "no-store" and
// X-Content-Type-Options "nosniff", and no length: the stream ends when the connection closes
// after the last event. False once the client has gone.
bool begin_event_stream(Responder& out);

// Writes one event in a single write. False once the client has gone.
bool send_event(Responder& out, std::string_view name, const Json& data);

}  // namespace vt::server
