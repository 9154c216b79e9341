#include "ask/ask_fixtures.hpp"

#include "documents/document_scan.hpp"

namespace vt::server {

std::vector<SseEvent> parse_events(const std::string& body) {
  std::vector<SseEvent> out;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find("\n\n", start);
    if (end == std::string::npos) end = body.size();
    const std::string block = body.substr(start, end - start);
    start = end + 2;
    if (block.empty()) continue;
    SseEvent e;
    std::size_t line_start = 0;
    while (line_start < block.size()) {
      std::size_t nl = block.find('\n', line_start);
      if (nl == std::string::npos) nl = block.size();
      const std::string line = block.substr(line_start, nl - line_start);
      line_start = nl + 1;
      if (line.rfind("event: ", 0) == 0)
        e.name = line.substr(7);
      else if (line.rfind("data: ", 0) == 0)
        e.data = Json::parse(line.substr(6));
      else
        ADD_FAILURE() << "unexpected line in the stream: " << line;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> event_names(const std::vector<SseEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.name);
  return names;
}

void AskFixture::SetUp() {
  Environment e = test::install_test_environment(home_.path(), kPort, "test-token");
  e.remote = vendor_.base_url();
  e.ollama = ollama_.base_url();
  e.anthropic = anthropic_.base_url();
  initialise(std::move(e));
  account::clear_status_cache();
  shared::reset_scan_cache();
  set_research_index({});
}

void AskFixture::TearDown() {
  account::clear_status_cache();
  shared::reset_scan_cache();
}

std::string AskFixture::id_of(const std::string& relative) const {
  return doc_id((fs::canonical(my()) / relative).string());
}

void AskFixture::use_ollama(const std::string& model) {
  ollama_.set_models({{model, 1000}});
  update_config([](Json& cfg) { cfg["ai"] = Json{{"provider", "ollama"}}; });
}

void AskFixture::use_claude() {
  anthropic_.accept_key(kClaudeKey);
  update_secrets([](Json& s) { s[kAnthropicKey] = kClaudeKey; });
  update_config([](Json& cfg) { cfg["ai"] = Json{{"provider", "claude"}}; });
}

void AskFixture::use_veltrada_signed_in() {
  vendor_.add_account(kVendorKey, {"ask@example.com", "Asker", ""});
  update_secrets([](Json& s) { s[kAccountKey] = AskFixture::kVendorKey; });
  account::clear_status_cache();
}

void AskFixture::set_research_index(const std::vector<std::vector<std::string>>& docs) {
  Json list = Json::array();
  for (const auto& d : docs)
    list.push_back(Json{{"id", d.at(0)}, {"name", d.at(1)}, {"format", d.at(2)}});
  vendor_.server().on("GET", "/qvl/public/research",
                      test::FakeReply::json(Json{{"ok", true}, {"docs", list}}.dump()));
}

}  // namespace vt::server
