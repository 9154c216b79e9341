#pragma once
// The fake web of the network sandbox for the fetch-rule tests: sites on public-looking
// addresses and trap servers on every private address they could be tricked into reaching.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/fake_http_server.hpp"
#include "support/network_sandbox.hpp"

namespace vt::track {

class SandboxWeb : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::sandbox::active()) GTEST_SKIP() << test::sandbox::skip_reason();
    using namespace test::sandbox;
    site_a_ = site(kSiteA, 80);
    site_a_tls_ = site(kSiteA, 443, true);
    site_b_ = site(kSiteB, 80);
    other_ = site(kOther, 80);
    other_tls_ = site(kOther, 443, true);
    rebound_ = site(kRebound, 80);
    traps_.push_back(site("127.0.0.1", 80));
    traps_.push_back(site("127.0.0.1", 443, true));
    traps_.push_back(site(kLan, 80));
    traps_.push_back(site(kLan, 443, true));
    traps_.push_back(site(kProxyTrap, kProxyTrapPort));
    traps_.push_back(site("::1", 80));
    if (ipv6_active()) traps_.push_back(site(kLanV6, 80));
  }

  // No request may ever reach a private address or the proxy.
  void expect_traps_untouched() const {
    for (const auto& trap : traps_) {
      for (const test::FakeRequest& r : trap->requests())
        ADD_FAILURE() << "a trap got " << r.method << " " << r.target << " for "
                      << r.header("Host").value_or("?");
    }
  }

  static std::unique_ptr<test::FakeHttpServer> site(const std::string& address, int port,
                                                    bool tls = false) {
    return std::make_unique<test::FakeHttpServer>(test::sandbox::place(address, port, tls));
  }

  std::unique_ptr<test::FakeHttpServer> site_a_, site_a_tls_, site_b_, other_, other_tls_, rebound_;
  std::vector<std::unique_ptr<test::FakeHttpServer>> traps_;
};

}  // namespace vt::track
