/*
 * Builds the JSON that an Ollama server would send and installs it as routes on the fake HTTP
 * server. Chat answers pass from text pieces to lines to a streamed reply; setting a route again
 * replaces its earlier answer.
 */
#include "support/fake_ollama.hpp"

#include "common/json.hpp"

namespace vt::test {

FakeOllama::FakeOllama() { set_models({}); }

void FakeOllama::set_models(const std::vector<std::pair<std::string, std::int64_t>>& models) {
  Json list = Json::array();
  for (const auto& [name, size] : models) {
    Json entry{{"name", name}, {"model", name}};
    if (size >= 0) entry["size"] = size;
    list.push_back(entry);
  }
  server_.on("GET", "/api/tags", FakeReply::json(Json{{"models", list}}.dump()));
}

std::string FakeOllama::piece_line(const std::string& piece) {
  return Json{{"message", {{"role", "assistant"}, {"content", piece}}}, {"done", false}}.dump();
}

void FakeOllama::answer_chat(const std::vector<std::string>& pieces, const StreamShape& shape) {
  std::vector<std::string> lines;
  for (const auto& piece : pieces) lines.push_back(piece_line(piece));
  // The closing line carries no text; its done flag, not an empty piece, marks the end of the
  // answer.
  lines.push_back(Json{{"message", {{"role", "assistant"}, {"content", ""}}},
                       {"done", true},
                       {"done_reason", "stop"}}
                      .dump());
  answer_chat_lines(lines, shape);
}

void FakeOllama::answer_chat_lines(const std::vector<std::string>& lines,
                                   const StreamShape& shape) {
  std::vector<std::string> parts;
  // The newline ends each NDJSON record, so a reader can find the records even when `shape` cuts
  // the stream elsewhere.
  for (const auto& line : lines) parts.push_back(line + "\n");
  server_.on("POST", "/api/chat", stream_reply(parts, "application/x-ndjson", shape));
}

}  // namespace vt::test
