// The guarded fetch against fake sites inside the network sandbox: real name resolution,
// real connections, no test switch in the code under test.
#include "track/guarded_fetch.hpp"

#include <gtest/gtest.h>

#include "support/fake_dns.hpp"
#include "track/fetch_rules.hpp"
#include "track/robots_check.hpp"
#include "track/sandbox_web.hpp"

namespace vt::track {
namespace {

using test::FakeReply;

const std::string kPdf = "%PDF-1.4\n1 0 obj <<>> endobj\n%%EOF\n";

FakeReply pdf_reply(const std::string& body = kPdf) {
  return FakeReply::typed(200, body, "application/pdf");
}

using GuardedFetch = SandboxWeb;

TEST_F(GuardedFetch, FollowsRedirectsThatStayOnPublicSites) {
  site_a_->on("GET", "/r/1", FakeReply::redirect("https://www.site-a.example/r/2"));
  site_a_tls_->on("GET", "/r/2", FakeReply::redirect("/r/3", 301));
  site_a_tls_->on("GET", "/r/3", FakeReply::redirect("http://site-a.example/paper.pdf", 307));
  site_a_->on("GET", "/paper.pdf", pdf_reply());

  const std::optional<GuardedAnswer> answer = safe_get("http://site-a.example/r/1");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, kPdf);
  EXPECT_EQ(answer->url, "http://site-a.example/paper.pdf");
  EXPECT_EQ(site_a_->count("/r/1"), 1u);
  EXPECT_EQ(site_a_tls_->count("/r/2"), 1u);
  EXPECT_EQ(site_a_tls_->count("/r/3"), 1u);
  ASSERT_EQ(site_a_->count("/paper.pdf"), 1u);
  const test::FakeRequest last = site_a_->requests().back();
  EXPECT_EQ(last.header("Host"), "site-a.example");
  EXPECT_EQ(last.header("User-Agent").value_or("").rfind("VeltradaBot/1.0 (+", 0), 0u);
  EXPECT_EQ(site_a_tls_->requests()[0].header("Host"), "www.site-a.example");
  expect_traps_untouched();  // the proxy trap included: guarded requests use no proxy
}

TEST_F(GuardedFetch, RedirectToAPrivateAddressIsRefusedAtThatHop) {
  struct Case {
    const char* location;
    const char* reason;
  };
  const Case cases[] = {
      {"http://lan.example/x.pdf", kNotPublic},
      {"https://lan.example/x.pdf", kNotPublic},
      {"http://10.1.2.3/x.pdf", kNotPublic},
      {"http://loop.example/x.pdf", kNotPublic},
      {"http://localhost/x.pdf", kNotPublic},
      {"http://127.0.0.1/x.pdf", kNotPublic},
      {"http://0x7f.1/x.pdf", kNotPublic},
      {"http://2130706433/x.pdf", kNotPublic},
      {"http://[::1]/x.pdf", kNotPublic},
      {"http://[::ffff:10.1.2.3]/x.pdf", kNotPublic},
      {"http://lan6.example/x.pdf", kNotPublic},
      {"http://mixed.example/x.pdf", kNotPublic},
      {"http://site-a.example@10.1.2.3/x.pdf", kNotPublic},
      {"http://site-a.example\\@10.1.2.3/x.pdf", kNotPublic},
      {"http://%31%30.1.2.3/x.pdf", kNotPublic},
      {"http://site-a.example:3128/x.pdf", kOddPort},
      {"ftp://site-a.example/x.pdf", kNeedsFullAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    site_a_->on("GET", "/go", FakeReply::redirect(c.location));
    GuardedGet request;
    request.url = "http://site-a.example/go";
    const GuardedAnswer answer = guarded_get(request);
    EXPECT_EQ(answer.end, FetchEnd::refused);
    EXPECT_EQ(answer.reason, c.reason);
    EXPECT_FALSE(safe_get("http://site-a.example/go"));
  }
  EXPECT_EQ(site_a_->count("/go"), 2 * std::size(cases));
  EXPECT_TRUE(other_->requests().empty());
  expect_traps_untouched();
}

TEST_F(GuardedFetch, AddressesThatAreNotPublicAreNeverConnectedTo) {
  for (const char* url : {"http://lan.example/", "https://mixed.example/", "http://loop.example/",
                          "http://10.1.2.3/", "http://[::1]/", "http://lan6.example/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(check_url(url), kNotPublic);
    EXPECT_FALSE(safe_get(url));
  }
  EXPECT_EQ(check_url("https://site-a.example/"), "");
  EXPECT_EQ(check_url("http://site-a.example:8080/"), kOddPort);
  EXPECT_TRUE(other_->requests().empty() && other_tls_->requests().empty());
  expect_traps_untouched();
}

TEST_F(GuardedFetch, NameThatRebindsToAPrivateAddressIsNotLookedUpAgain) {
  test::FakeDns dns;
  dns.answer("rebind.example", {test::sandbox::kRebound, test::sandbox::kLan});
  rebound_->on("GET", "/doc", FakeReply::typed(200, "public text", "text/plain"));

  const std::optional<GuardedAnswer> answer = safe_get("http://rebind.example/doc");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "public text");
  EXPECT_EQ(dns.a_queries("rebind.example"), 1);  // the test's answer was the one connected to
  EXPECT_EQ(rebound_->requests()[0].header("Host"), "rebind.example");

  // The next lookup gives the private address: refused before any connection.
  EXPECT_EQ(check_url("http://rebind.example/doc"), kNotPublic);
  EXPECT_FALSE(safe_get("http://rebind.example/doc"));
  EXPECT_TRUE(robots_ok("http://rebind.example/doc"));  // an unfetchable robots.txt allows all
  EXPECT_EQ(rebound_->count("/doc"), 1u);
  EXPECT_EQ(rebound_->count("/robots.txt"), 0u);
  expect_traps_untouched();
}

TEST_F(GuardedFetch, RedirectChainsEndAfterFourRedirects) {
  for (int i = 1; i <= 4; ++i)
    site_a_->on("GET", "/four/" + std::to_string(i), FakeReply::redirect("/four/" + std::to_string(i + 1)));
  site_a_->on("GET", "/four/5", pdf_reply());
  for (int i = 1; i <= 5; ++i)
    site_a_->on("GET", "/five/" + std::to_string(i), FakeReply::redirect("/five/" + std::to_string(i + 1)));
  site_a_->on("GET", "/five/6", pdf_reply());

  const std::optional<GuardedAnswer> four = safe_get("http://site-a.example/four/1");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->body, kPdf);

  GuardedGet request;
  request.url = "http://site-a.example/five/1";
  EXPECT_EQ(guarded_get(request).end, FetchEnd::too_many_redirects);
  EXPECT_EQ(site_a_->count("/five/5"), 1u);
  EXPECT_EQ(site_a_->count("/five/6"), 0u);
  EXPECT_FALSE(safe_get("http://site-a.example/five/1"));
}

TEST_F(GuardedFetch, BodiesAreCappedInBytesAndInReadingTime) {
  site_a_->on("GET", "/exact.pdf", pdf_reply(std::string(kMaxPdf, 'x')));
  site_a_->on("GET", "/huge.pdf", pdf_reply(std::string(kMaxPdf + 1, 'x')));
  site_a_->on("GET", "/chunked.pdf", test::stream_reply({std::string(kMaxPdf, 'x'), "y"}, "application/pdf"));
  const std::optional<GuardedAnswer> exact = safe_get("http://site-a.example/exact.pdf");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body.size(), kMaxPdf);
  EXPECT_FALSE(safe_get("http://site-a.example/huge.pdf"));
  EXPECT_FALSE(safe_get("http://site-a.example/chunked.pdf"));

  // A body that keeps trickling in past the reading-time cap.
  site_a_->on("GET", "/slow", test::stream_reply({"a", "b", "c", "d", "e", "f", "g", "h"}, "text/plain",
                                          {0, std::chrono::milliseconds(400), {}}));
  GuardedGet slow;
  slow.url = "http://site-a.example/slow";
  slow.read_cap_s = 1;
  EXPECT_EQ(guarded_get(slow).end, FetchEnd::too_slow);

  // Kept up to the cap when asked (the piece that crossed it included).
  site_a_->on("GET", "/page", FakeReply::typed(200, std::string(5000, 'p'), "text/html"));
  GuardedGet kept;
  kept.url = "http://site-a.example/page";
  kept.limit = 100;
  kept.keep_at_limit = true;
  const GuardedAnswer page = guarded_get(kept);
  EXPECT_EQ(page.end, FetchEnd::answered);
  EXPECT_GT(page.body.size(), 100u);
  EXPECT_LE(page.body.size(), 5000u);
}

TEST_F(GuardedFetch, AnswersOfEveryStatusAreHandedBack) {
  site_a_tls_->on("GET", "/missing", FakeReply::typed(404, "gone", "text/plain"));
  site_a_tls_->on("GET", "/no-location", FakeReply::typed(302, "nowhere", "text/plain"));
  const std::optional<GuardedAnswer> missing = safe_get("https://site-a.example/missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "gone");
  const std::optional<GuardedAnswer> no_location = safe_get("https://site-a.example/no-location");
  ASSERT_TRUE(no_location);
  EXPECT_EQ(no_location->status, 302);
  EXPECT_THROW(safe_get("http://site-b.example:443/"), http::NetworkError);  // nothing listens
}

TEST_F(GuardedFetch, PinsIpv6AddressesToo) {
  if (!test::sandbox::ipv6_active()) GTEST_SKIP() << "IPv6 addresses cannot be added here";
  test::FakeHttpServer site6(test::sandbox::place(test::sandbox::kSiteV6, 80));
  site6.on("GET", "/v6", FakeReply::typed(200, "six", "text/plain"));
  const std::optional<GuardedAnswer> answer = safe_get("http://site6.example/v6");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "six");
  const std::optional<GuardedAnswer> literal = safe_get("http://[2606:4700:10::34]/v6");
  ASSERT_TRUE(literal);
  expect_traps_untouched();
}

TEST_F(GuardedFetch, RobotsRulesComeFromEachSiteOnce) {
  site_a_tls_->on("GET", "/robots.txt", FakeReply::typed(200, "User-agent: *\nAllow: /\nDisallow: /admin\n",
                                                   "text/plain"));
  EXPECT_FALSE(robots_ok("https://site-a.example/admin/x"));
  EXPECT_TRUE(robots_ok("https://site-a.example/docs"));
  EXPECT_TRUE(robots_ok("https://site-a.example/"));
  EXPECT_EQ(site_a_tls_->count("/robots.txt"), 1u);
  EXPECT_EQ(site_a_tls_->requests()[0].header("User-Agent").value_or("").rfind("VeltradaBot/", 0), 0u);
  // Another site key (another scheme) is another file.
  site_a_->on("GET", "/robots.txt", FakeReply::typed(200, "User-agent: *\nDisallow: /\n", "text/plain"));
  EXPECT_FALSE(robots_ok("http://site-a.example/docs"));

  // A refusal by the site allows everything.
  site_b_->on("GET", "/robots.txt", FakeReply::typed(403, "User-agent: *\nDisallow: /\n", "text/plain"));
  EXPECT_TRUE(robots_ok("http://site-b.example/anything"));
  expect_traps_untouched();
}

TEST_F(GuardedFetch, RobotsFetchFollowsFourRedirectsAndNeverAPrivateOne) {
  const char* disallow_all = "User-agent: *\nDisallow: /\n";
  // Four redirects: the file at the end is read.
  other_->on("GET", "/robots.txt", FakeReply::redirect("/r1"));
  for (int i = 1; i < 4; ++i) other_->on("GET", "/r" + std::to_string(i), FakeReply::redirect("/r" + std::to_string(i + 1)));
  other_->on("GET", "/r4", FakeReply::typed(200, disallow_all, "text/plain"));
  EXPECT_FALSE(robots_ok("http://other.example/page"));
  // Five redirects: not followed to the end, so nothing is disallowed.
  other_tls_->on("GET", "/robots.txt", FakeReply::redirect("/r1"));
  for (int i = 1; i < 5; ++i)
    other_tls_->on("GET", "/r" + std::to_string(i), FakeReply::redirect("/r" + std::to_string(i + 1)));
  other_tls_->on("GET", "/r5", FakeReply::typed(200, disallow_all, "text/plain"));
  EXPECT_TRUE(robots_ok("https://other.example/page"));
  EXPECT_EQ(other_tls_->count("/r5"), 0u);
  // A redirect to a private address is not followed.
  site_b_->on("GET", "/robots.txt", FakeReply::redirect("http://lan.example/robots.txt"));
  EXPECT_TRUE(robots_ok("http://site-b.example/page"));
  expect_traps_untouched();
}

}  // namespace
}  // namespace vt::track
