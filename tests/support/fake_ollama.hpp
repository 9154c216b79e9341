#pragma once
// A stand-in for a local Ollama server on 127.0.0.1: the list of pulled models and a scripted
// chat stream; every request is recorded.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"

namespace vt::test {

class FakeOllama {
 public:
  // Answers /api/tags with no models until set_models is called.
  FakeOllama();

  std::string base_url() const { return server_.base_url(); }
  FakeHttpServer& server() { return server_; }

  // GET /api/tags answers {"models": [{name, size}, ...]} in this order; a size below 0 is left
  // out of the entry.
  void set_models(const std::vector<std::pair<std::string, std::int64_t>>& models);
  // POST /api/chat streams one NDJSON line per piece ({"message": {"content": piece},
  // "done": false}), then {"done": true, "done_reason": "stop"}.
  void answer_chat(const std::vector<std::string>& pieces, const StreamShape& shape = {});
  // POST /api/chat streams exactly these lines (each ended by "\n"), for broken streams.
  void answer_chat_lines(const std::vector<std::string>& lines, const StreamShape& shape = {});
  // One NDJSON line holding a piece of answer text.
  static std::string piece_line(const std::string& piece);

  std::vector<FakeRequest> requests() const { return server_.requests(); }

 private:
  FakeHttpServer server_;
};

}  // namespace vt::test
