#pragma once
// A temporary workspace for the tests of answering, with the vendor web service, Ollama and
// Anthropic faked on 127.0.0.1, and the events of an answer's stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "common/json.hpp"
#include "formats/document_fixtures.hpp"
#include "support/fake_anthropic.hpp"
#include "support/fake_ollama.hpp"
#include "support/fake_vendor.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"
#include "workspace/settings.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::server {

namespace fs = std::filesystem;

// Events of a Server-Sent Events body, in order.
struct SseEvent {
  std::string name;
  Json data;
};
std::vector<SseEvent> parse_events(const std::string& body);
std::vector<std::string> event_names(const std::vector<SseEvent>& events);

class AskFixture : public ::testing::Test {
 protected:
  static constexpr int kPort = 9720;
  static constexpr const char* kClaudeKey = "sk-ant-api03-ASKTEST-abcdefWXYZ";
  static constexpr const char* kVendorKey = "acct-key-0123456789";

  void SetUp() override;
  void TearDown() override;

  fs::path my() const { return home_.path() / "My Veltrada"; }
  void put(const std::string& relative, const std::string& data) {
    test::write_file(my() / relative, data);
    shared::reset_scan_cache();
  }
  // The id of a file of the My folder, as the scan gives it.
  std::string id_of(const std::string& relative) const;

  // Provider set-ups: the pin in the settings plus what makes the provider usable.
  void use_ollama(const std::string& model = "llama3:8b");
  void use_claude();
  void use_veltrada_signed_in();
  // The research library index: {id, name, format} entries.
  void set_research_index(const std::vector<std::vector<std::string>>& docs);

  test::TempDir home_{"vt-ask"};
  test::FakeVendor vendor_;
  test::FakeOllama ollama_;
  test::FakeAnthropic anthropic_;
};

}  // namespace vt::server
