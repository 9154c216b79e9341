#include "track/fetch_rules.hpp"

#include <gtest/gtest.h>

#include <map>

#include "track/address_ranges.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace {

TEST(AddressRanges, PublicOnlyOutsideEverySpecialRange) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"93.184.216.34", true},      {"8.8.8.8", true},
      {"1.1.1.1", true},            {"100.63.255.255", true},
      {"100.128.0.0", true},        {"172.15.255.255", true},
      {"172.32.0.0", true},         {"192.0.1.1", true},
      {"198.17.255.255", true},     {"198.20.0.0", true},
      {"223.255.255.255", true},    {"0.0.0.0", false},
      {"0.1.2.3", false},           {"10.0.0.1", false},
      {"10.255.255.255", false},    {"100.64.0.1", false},
      {"100.127.255.255", false},   {"127.0.0.1", false},
      {"127.255.255.254", false},   {"169.254.169.254", false},
      {"172.16.0.1", false},        {"172.31.255.255", false},
      {"192.0.0.8", false},         {"192.0.2.10", false},
      {"192.88.99.1", false},       {"192.168.1.1", false},
      {"198.18.0.1", false},        {"198.19.255.255", false},
      {"198.51.100.7", false},      {"203.0.113.9", false},
      {"224.0.0.1", false},         {"239.255.255.250", false},
      {"240.0.0.1", false},         {"255.255.255.255", false},
      {"2606:4700::1111", true},    {"2001:4860:4860::8888", true},
      {"2a00:1450:4001::1", true},  {"64:ff9b::5db8:d822", true},
      {"::", false},                {"::1", false},
      {"::ffff:127.0.0.1", false},  {"::ffff:93.184.216.34", false},
      {"::127.0.0.1", false},       {"64:ff9b::a00:1", false},
      {"64:ff9b:1::1", false},      {"100::1", false},
      {"2001::1", false},           {"2001:db8::1", false},
      {"2002:c000:0204::1", false}, {"3fff::1", false},
      {"fc00::1", false},           {"fd12:3456::1", false},
      {"fe80::1", false},           {"febf::1", false},
      {"fec0::1", false},           {"ff02::1", false},
      {"5f00::1", false},           {"not-an-address", false},
      {"", false},                  {"[::1]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_public_ip(c.address), c.is_public);
  }
}

// Resolves from a fixed table, so that each case states what the name resolves to.
Resolver table_resolver(std::map<std::string, std::vector<std::string>> table) {
  return [table = std::move(table)](const std::string& host) -> std::optional<std::vector<std::string>> {
    auto it = table.find(host);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

TEST(FetchRules, EachAddressTrickGetsItsReason) {
  const Resolver resolve = table_resolver({
      {"example.org", {"93.184.216.34"}},
      {"notreddit.com", {"93.184.216.34"}},
      {"mixed.example", {"93.184.216.34", "10.0.0.7"}},
      {"six.example", {"2606:4700::1111"}},
      {"six-and-four.example", {"2606:4700::1111", "93.184.216.34"}},
      {"mapped.example", {"::ffff:10.0.0.1"}},
      {"zone.example", {"2606:4700::1111%eth0"}},
      {"linklocal.example", {"fe80::1%eth0"}},
      {"empty.example", {}},
      {"10.0.0.1", {"10.0.0.1"}},
      {"127.0.0.1", {"127.0.0.1"}},
      {"93.184.216.34", {"93.184.216.34"}},
      {"::1", {"::1"}},
      {"::ffff:127.0.0.1", {"::ffff:127.0.0.1"}},
      {"2606:4700::1111", {"2606:4700::1111"}},
      {"fe80::1", {"fe80::1"}},
      {"169.254.169.254", {"169.254.169.254"}},
      {"a.example.", {"93.184.216.34"}},
  });
  struct Case {
    const char* url;
    const char* reason;
  };
  const Case cases[] = {
      {"https://example.org/paper.pdf", ""},
      {"http://example.org/", ""},
      {"HTTPS://EXAMPLE.ORG/Path", ""},
      {"https://example.org:443/", ""},
      {"http://example.org:80/", ""},
      {"https://six.example/", ""},
      {"https://six-and-four.example/", ""},
      {"https://zone.example/", ""},
      {"https://93.184.216.34/", ""},
      {"http://[2606:4700::1111]/", ""},
      {"http://a.example./", ""},
      {"https://example.org/a b", ""},
      // Scheme and host.
      {"ftp://example.org/file", kNeedsFullAddress},
      {"example.org/page", kNeedsFullAddress},
      {"", kNeedsFullAddress},
      {"mailto:someone@example.org", kNeedsFullAddress},
      {"javascript:alert(1)", kNeedsFullAddress},
      {"file:///etc/passwd", kNeedsFullAddress},
      {"https:\\\\example.org\\x", kNeedsFullAddress},
      {"http://exa mple.org/", kNeedsFullAddress},
      {"ftp://example.org:abc/", kNeedsFullAddress},
      // Ports.
      {"https://example.org:8443/", kOddPort},
      {"https://example.org:0/", kOddPort},
      {"https://example.org:22/", kOddPort},
      {"https://example.org:abc/", kOddPort},
      {"https://example.org:70000/", kOddPort},
      {"https://example.org:-1/", kOddPort},
      {"http://127.0.0.1:8080/", kOddPort},
      // Blocked sites.
      {"https://www.reddit.com/r/x", kBlockedSite},
      {"https://REDDIT.COM/", kBlockedSite},
      {"https://old.Reddit.com./", kBlockedSite},
      {"https://youtu.be/abc", kBlockedSite},
      {"https://m.youtube.com/watch", kBlockedSite},
      {"https://notreddit.com/", ""},
      // Local names and private, loopback, link-local, mapped and mixed answers.
      {"http://localhost/", kNotPublic},
      {"http://LOCALHOST./", kNotPublic},
      {"http://app.localhost/", kNotPublic},
      {"http://printer.local/", kNotPublic},
      {"http://db.internal/", kNotPublic},
      {"http://10.0.0.1/", kNotPublic},
      {"http://127.0.0.1/", kNotPublic},
      {"http://2130706433/", kNotPublic},
      {"http://0x7f.1/", kNotPublic},
      {"http://127.1/", kNotPublic},
      {"http://%31%32%37.0.0.1/", kNotPublic},
      {"http://[::1]/", kNotPublic},
      {"http://[::ffff:127.0.0.1]/", kNotPublic},
      {"http://[fe80::1%25eth0]/", kNotPublic},
      {"http://169.254.169.254/latest/meta-data/", kNotPublic},
      {"https://mixed.example/", kNotPublic},
      {"https://mapped.example/", kNotPublic},
      {"https://linklocal.example/", kNotPublic},
      {"https://empty.example/", kNotPublic},
      {"https://does-not-resolve.example/", kNotPublic},
      // User information and backslashes: the host is what the request would connect to.
      {"http://example.org@10.0.0.1/", kNotPublic},
      {"http://user:pass@10.0.0.1/", kNotPublic},
      {"http://example.org\\@10.0.0.1/", kNotPublic},
      {"http://10.0.0.1:80\\@example.org/", ""},
      {"http://example.org#@10.0.0.1/", ""},
      {"http://example.org?@10.0.0.1/", ""},
      {"http://user@example.org/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const UrlVerdict verdict = vet_url(c.url, resolve);
    EXPECT_EQ(verdict.reason, c.reason);
    if (verdict.allowed()) {
      EXPECT_FALSE(verdict.addresses.empty());
      for (const std::string& a : verdict.addresses) EXPECT_TRUE(is_public_ip(a)) << a;
    } else {
      EXPECT_TRUE(verdict.addresses.empty());
    }
  }
}

TEST(FetchRules, AllowedVerdictKeepsTheVettedAddressesAndTheParse) {
  const Resolver resolve = table_resolver({{"six-and-four.example", {"2606:4700::1111", "93.184.216.34"}}});
  const UrlVerdict verdict = vet_url("https://six-and-four.example/a?b=1", resolve);
  ASSERT_TRUE(verdict.allowed());
  EXPECT_EQ(verdict.addresses, (std::vector<std::string>{"2606:4700::1111", "93.184.216.34"}));
  ASSERT_TRUE(verdict.address);
  EXPECT_EQ(verdict.address->host(), "six-and-four.example");
  EXPECT_EQ(verdict.address->effective_port(), 443);
}

TEST(FetchRules, BlockedSitesComeFromTheSetting) {
  TrackSettings s = read_settings();
  s.blocked = {"example.net"};
  install_settings(s);
  EXPECT_TRUE(is_blocked("example.net"));
  EXPECT_TRUE(is_blocked("A.Example.Net"));
  EXPECT_FALSE(is_blocked("badexample.net"));
  EXPECT_FALSE(is_blocked("reddit.com"));
  install_settings(read_settings());
  EXPECT_TRUE(is_blocked("reddit.com"));
  EXPECT_TRUE(is_blocked("www.trustpilot.com"));
}

}  // namespace
}  // namespace vt::track
