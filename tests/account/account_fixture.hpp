#pragma once
// A temporary home with the vendor web service, Ollama and Anthropic all faked on 127.0.0.1,
// for the in-process tests of the account, sign-in and AI settings routes.
#include <gtest/gtest.h>

#include <string>

#include "account/account.hpp"
#include "common/json.hpp"
#include "support/fake_anthropic.hpp"
#include "support/fake_ollama.hpp"
#include "support/fake_vendor.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"

namespace vt::server {

class AccountFixture : public ::testing::Test {
 protected:
  static constexpr int kPort = 9720;
  static constexpr const char* kToken = "test-token";

  void SetUp() override {
    Environment e = test::install_test_environment(home_.path(), kPort, kToken);
    e.remote = vendor_.base_url();
    e.ollama = ollama_.base_url();
    e.anthropic = anthropic_.base_url();
    initialise(std::move(e));
    account::clear_status_cache();
  }
  void TearDown() override { account::clear_status_cache(); }

  void store_secret(const std::string& name, const std::string& value) {
    update_secrets([&](Json& s) { s[name] = value; });
  }
  std::string stored(const std::string& name) { return secret_value(load_secrets(), name); }

  // The page's request through the server's dispatch.
  test::RecordingResponder get(const std::string& target, Headers more = {}) {
    return test::dispatch(test::make_request("GET", target, kPort, "", "", std::move(more)));
  }
  test::RecordingResponder post(const std::string& target, const std::string& body,
                                const std::string& token = kToken) {
    return test::dispatch(test::make_request("POST", target, kPort, token, body));
  }

  test::TempDir home_{"vt-account"};
  test::FakeVendor vendor_;
  test::FakeOllama ollama_;
  test::FakeAnthropic anthropic_;
};

}  // namespace vt::server
