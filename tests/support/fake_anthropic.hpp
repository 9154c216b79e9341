#pragma once
// A stand-in for the Anthropic Messages API on 127.0.0.1: keys that work, keys without access,
// the model list used to check a key, and a scripted message stream; every request is recorded.
#include <memory>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"

namespace vt::test {

class FakeAnthropic {
 public:
  FakeAnthropic();

  std::string base_url() const { return server_.base_url(); }
  FakeHttpServer& server() { return server_; }

  // GET /v1/models answers 200 for an accepted x-api-key, 403 for a forbidden one and 401 for
  // any other.
  void accept_key(const std::string& key);
  void forbid_key(const std::string& key);
  // POST /v1/messages (for an accepted key) streams the pieces as Server-Sent Events:
  // message_start, content_block_start, one text_delta per piece, content_block_stop,
  // message_delta with stop_reason "end_turn", message_stop.
  void answer_messages(const std::vector<std::string>& pieces, const StreamShape& shape = {});
  // POST /v1/messages (for an accepted key) streams exactly these events, for broken streams.
  void answer_events(const std::vector<std::string>& events, const StreamShape& shape = {});
  // POST /v1/messages (for an accepted key) answers one whole message, as the API does for a
  // request without "stream": a `content` list of one text item of `text`, and `usage` with
  // the token counts (left out when both are negative).
  void answer_message(const std::string& text, int input_tokens = 10, int output_tokens = 5);
  // POST /v1/messages (for an accepted key) answers exactly this.
  void answer_reply(const FakeReply& reply);
  // One Server-Sent Event as Anthropic writes it; `data` is the event's JSON text.
  static std::string event(const std::string& name, const std::string& data);
  // The content_block_delta event of one piece of text.
  static std::string text_event(const std::string& piece);

  std::vector<FakeRequest> requests() const { return server_.requests(); }

  struct Keys;  // shared with the request threads

 private:
  std::shared_ptr<Keys> keys_;
  FakeHttpServer server_;
};

}  // namespace vt::test
