/*
 * Plays the model list and message routes on a fake HTTP server, driven by a state block that
 * tests may change between requests. The constructor registers the handlers once; the setters only
 * write the state, and a handler reads it when a request arrives. A POST is decided in a fixed
 * order: the key, then a whole reply, then scripted events, then the usual stream built from the
 * pieces.
 */
#include "support/fake_anthropic.hpp"

#include <mutex>
#include <optional>
#include <set>

#include "common/json.hpp"

namespace vt::test {

// The test's thread writes these fields while session threads read them, so every access takes the
// mutex.
struct FakeAnthropic::Keys {
  std::mutex mutex;
  std::set<std::string> accepted;
  std::set<std::string> forbidden;
  std::vector<std::string> pieces;
  std::vector<std::string> events;  // sent as they are when `scripted`
  bool scripted = false;
  std::optional<FakeReply> whole;  // answered instead of a stream when set
  // Applies to both kinds of stream, but not to a whole reply.
  StreamShape shape;
};

namespace {

std::string json_event(const std::string& name, const Json& data) {
  return FakeAnthropic::event(name, data.dump());
}

FakeReply error_reply(int status, const char* type, const char* message) {
  return FakeReply::json(
      Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump(), status);
}

}  // namespace

FakeAnthropic::FakeAnthropic() : keys_(std::make_shared<Keys>()) {
  // The handlers capture this pointer instead of `this`, so the state lives as long as they do.
  auto keys = keys_;
  // 0 when the key works, else the refusal's status.
  auto refusal = [keys](const FakeRequest& r) {
    std::lock_guard lock(keys->mutex);
    const std::string key = r.header("x-api-key").value_or("");
    // Looked up first, so a key that is in both sets works.
    if (keys->accepted.count(key)) return 0;
    return keys->forbidden.count(key) ? 403 : 401;
  };
  server_.on("GET", "/v1/models", [refusal](const FakeRequest& r) {
    if (int status = refusal(r))
      return status == 403 ? error_reply(403, "permission_error", "no access")
                           : error_reply(401, "authentication_error", "invalid x-api-key");
    return FakeReply::json(Json{
        {"data", {{{"id", "claude-haiku-5-5"}, {"type", "model"}}}},
        {"has_more", true}}.dump());
  });
  server_.on("POST", "/v1/messages", [keys, refusal](const FakeRequest& r) {
    if (int status = refusal(r))
      return status == 403 ? error_reply(403, "permission_error", "no access")
                           : error_reply(401, "authentication_error", "invalid x-api-key");
    // Taken only after refusal() has released it; std::mutex is not recursive, so calling
    // refusal() with the lock held would deadlock.
    std::lock_guard lock(keys->mutex);
    if (keys->whole) return *keys->whole;
    if (keys->scripted) return stream_reply(keys->events, "text/event-stream", keys->shape);
    std::vector<std::string> events;
    events.push_back(json_event("message_start", {{"type", "message_start"}}));
    events.push_back(json_event(
        "content_block_start",
        {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}}}}));
    // Two pieces make seven events in all; an empty list still sends the five around them.
    for (const auto& piece : keys->pieces) events.push_back(FakeAnthropic::text_event(piece));
    events.push_back(json_event("content_block_stop", {{"type", "content_block_stop"}}));
    events.push_back(json_event(
        "message_delta", {{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}}));
    events.push_back(json_event("message_stop", {{"type", "message_stop"}}));
    return stream_reply(events, "text/event-stream", keys->shape);
  });
}

void FakeAnthropic::accept_key(const std::string& key) {
  std::lock_guard lock(keys_->mutex);
  keys_->accepted.insert(key);
}

void FakeAnthropic::forbid_key(const std::string& key) {
  std::lock_guard lock(keys_->mutex);
  keys_->forbidden.insert(key);
}

void FakeAnthropic::answer_messages(const std::vector<std::string>& pieces,
                                    const StreamShape& shape) {
  std::lock_guard lock(keys_->mutex);
  keys_->pieces = pieces;
  keys_->scripted = false;
  // A whole reply left from an earlier call would otherwise win over the pieces.
  keys_->whole.reset();
  keys_->shape = shape;
}

void FakeAnthropic::answer_message(const std::string& text, int input_tokens,
                                   int output_tokens) {
  Json message = {{"id", "msg_fake"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", "claude-haiku-5-5"},
                  {"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
                  {"stop_reason", "end_turn"}};
  // One count of zero or more is enough to write both, so 10 and -1 send the -1 as well.
  if (input_tokens >= 0 || output_tokens >= 0) {
    message["usage"] = {{"input_tokens", input_tokens}, {"output_tokens", output_tokens}};
  }
  answer_reply(FakeReply::json(message.dump()));
}

// Leaves pieces, events and shape untouched. The reply stays in force until answer_messages or
// answer_events clears it.
void FakeAnthropic::answer_reply(const FakeReply& reply) {
  std::lock_guard lock(keys_->mutex);
  keys_->whole = reply;
}

void FakeAnthropic::answer_events(const std::vector<std::string>& events,
                                  const StreamShape& shape) {
  std::lock_guard lock(keys_->mutex);
  keys_->events = events;
  keys_->scripted = true;
  keys_->whole.reset();
  keys_->shape = shape;
}

// The blank line ends the event. `data` must be a single line, since only its start gets the
// `data: ` prefix; dump() without an indent gives that.
std::string FakeAnthropic::event(const std::string& name, const std::string& data) {
  return "event: " + name + "\ndata: " + data + "\n\n";
}

std::string FakeAnthropic::text_event(const std::string& piece) {
  return event("content_block_delta",
               Json{{"type", "content_block_delta"},
                    {"index", 0},
                    {"delta", {{"type", "text_delta"}, {"text", piece}}}}
                   .dump());
}

}  // namespace vt::test
