/*
 * Formats server-sent events and writes them through a Responder. begin_event_stream must come
 * first, because send_event writes only the event itself and relies on the head being out already.
 */
#include "http/event_stream.hpp"

#include "common/json_io.hpp"

namespace vt::server {

std::string sse_event(std::string_view name, const Json& data) {
  std::string text = "event: ";
  text.append(name);
  text += "\ndata: " + json_io::encode_answer(data) + "\n\n";
  return text;
}

bool begin_event_stream(Responder& out) {
  return out.begin(200, {{"Content-Type", "text/event-stream"},
                         {"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"}});
}

bool send_event(Responder& out, std::string_view name, const Json& data) {
  return out.write(sse_event(name, data));
}

}  // namespace vt::server
