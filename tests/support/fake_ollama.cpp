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

void FakeOllama::answer_chat(const std::vector<std::string>& pieces) {
  FakeReply reply;
  reply.content_type = "application/x-ndjson";
  for (const auto& piece : pieces)
    reply.chunks.push_back(
        Json{{"message", {{"role", "assistant"}, {"content", piece}}}, {"done", false}}.dump() +
        "\n");
  reply.chunks.push_back(
      Json{{"message", {{"role", "assistant"}, {"content", ""}}}, {"done", true}}.dump() + "\n");
  server_.on("POST", "/api/chat", reply);
}

}  // namespace vt::test
