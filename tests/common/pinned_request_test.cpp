/*
 * Exercises send_pinned against a local fake server: the caller supplies the addresses to connect
 * to, and the host name in the URL serves the request but not the connection. The URLs use a name
 * that cannot be resolved, so a reply proves that no lookup was needed. What happened to an
 * exchange is told by the end field of the answer, while having no address or no connection throws
 * NetworkError. The server's record of requests shows what really arrived.
 */
#include "common/pinned_request.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"

namespace vt::http {
namespace {

using test::FakeHttpServer;
using test::FakeReply;

// The fake server's port under a name that no resolver knows.
WebAddress unresolvable(const FakeHttpServer& fake, const std::string& path) {
  // The .invalid ending is reserved and never resolves. The path follows the port directly, so it
  // must start with a slash; the parsed result is used without a check.
  return *WebAddress::parse("http://pinned-only.invalid:" + std::to_string(fake.port()) + path);
}

PinnedRequest quick() {
  // Short bounds keep a hanging test brief; single tests override what they are about.
  PinnedRequest request;
  request.timeout_s = 5;
  request.limit = 1024;
  return request;
}

const std::vector<std::string> kLoopback = {"127.0.0.1"};

TEST(PinnedRequest, ConnectsToThePinnedAddressWithoutLookingTheNameUp) {
  FakeHttpServer fake;
  fake.on("GET", "/page", FakeReply::typed(200, "hello", "text/plain"));
  PinnedRequest request = quick();
  request.headers = {{"X-Probe", "1"}};
  const PinnedAnswer answer = send_pinned(unresolvable(fake, "/page?q=1"), kLoopback, request);
  EXPECT_EQ(answer.end, PinnedEnd::complete);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "hello");
  const std::vector<test::FakeRequest> seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The query reaches the server although the reply was registered for the bare path.
  EXPECT_EQ(seen[0].target, "/page?q=1");
  // The Host header carries the name and port from the URL, not the pinned address.
  EXPECT_EQ(seen[0].header("Host").value_or(""),
            "pinned-only.invalid:" + std::to_string(fake.port()));
  EXPECT_EQ(seen[0].header("X-Probe").value_or(""), "1");
}

TEST(PinnedRequest, RedirectsAreHandedBackAndNotFollowed) {
  FakeHttpServer fake;
  fake.on("GET", "/from", FakeReply::redirect("/to"));
  const PinnedAnswer answer = send_pinned(unresolvable(fake, "/from"), kLoopback, quick());
  EXPECT_EQ(answer.end, PinnedEnd::complete);
  EXPECT_EQ(answer.status, 302);
  const std::pair<std::string, std::string> location{"Location", "/to"};
  EXPECT_NE(std::find(answer.headers.begin(), answer.headers.end(), location), answer.headers.end());
  // The 302 above could also come from a client that tried the next hop; the count shows that no
  // second request was made.
  EXPECT_EQ(fake.count("/to"), 0u);
}

TEST(PinnedRequest, APeerThatFailsTheCheckIsNeverConnectedTo) {
  FakeHttpServer fake;
  fake.on("GET", "/page", FakeReply::typed(200, "hello", "text/plain"));
  PinnedRequest request = quick();
  std::vector<std::string> asked;
  // The lambda writes to a local by reference, so asked must live until send_pinned returns. The
  // address is stored as a string of its own because a view may not outlast the call.
  request.peer_check = [&](std::string_view address) {
    asked.emplace_back(address);
    return false;
  };
  const PinnedAnswer answer = send_pinned(unresolvable(fake, "/page"), kLoopback, request);
  EXPECT_EQ(answer.end, PinnedEnd::peer_refused);
  // The vectors are equal only if the check ran exactly once, with the pinned address.
  EXPECT_EQ(asked, kLoopback);
  EXPECT_TRUE(fake.requests().empty());
}

TEST(PinnedRequest, NoPinnedAddressOrNoServerThrows) {
  FakeHttpServer fake;
  // An empty list is an error and does not fall back to looking the name up.
  EXPECT_THROW(send_pinned(unresolvable(fake, "/"), {}, quick()), NetworkError);
  // Nothing listens on the discard port.
  EXPECT_THROW(send_pinned(*WebAddress::parse("http://pinned-only.invalid:9/"), kLoopback, quick()),
               NetworkError);
}

TEST(PinnedRequest, AProxyFromTheEnvironmentIsNotUsed) {
  FakeHttpServer fake;
  fake.on("GET", "/page", FakeReply::typed(200, "direct", "text/plain"));
  // Port 9 has no listener, so a client that obeyed these variables would fail to connect and
  // never read "direct".
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"})
    ::setenv(name, "http://127.0.0.1:9", 1);
  const PinnedAnswer answer = send_pinned(unresolvable(fake, "/page"), kLoopback, quick());
  // Removed before the expectation, because the environment is shared with the tests that follow.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
  EXPECT_EQ(answer.body, "direct");
}

TEST(PinnedRequest, BodiesAreCappedInBytesAndInReadingTime) {
  FakeHttpServer fake;
  fake.on("GET", "/ten", FakeReply::typed(200, "0123456789", "text/plain"));
  fake.on("GET", "/slow", test::stream_reply({"a", "b", "c", "d", "e"}, "text/plain",
                                             {0, std::chrono::milliseconds(400), {}}));
  struct Case {
    const char* path;
    std::size_t limit;
    bool keep_at_limit;
    double read_cap_s;
    PinnedEnd end;
    const char* body;  // what is handed back; nullptr: anything
  };
  // The limit itself is allowed: ten bytes pass at 10 and end as over_limit at 9. With
  // keep_at_limit, passing the limit counts as complete, and at 4 all ten bytes come back because
  // the piece is not cut. The slow row must end by its 0.7 second reading cap, well before the 5
  // second timeout from quick().
  const Case cases[] = {
      {"/ten", 10, false, 60, PinnedEnd::complete, "0123456789"},
      {"/ten", 9, false, 60, PinnedEnd::over_limit, nullptr},
      {"/ten", 4, true, 60, PinnedEnd::complete, "0123456789"},  // the crossing piece kept
      {"/slow", 1024, false, 0.7, PinnedEnd::too_slow, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    PinnedRequest request = quick();
    request.limit = c.limit;
    request.keep_at_limit = c.keep_at_limit;
    request.read_cap_s = c.read_cap_s;
    const PinnedAnswer answer = send_pinned(unresolvable(fake, c.path), kLoopback, request);
    EXPECT_EQ(answer.end, c.end);
    // Rows that end early leave the body open, since how much had arrived is not part of the
    // promise.
    if (c.body) {
      EXPECT_EQ(answer.body, c.body);
    }
  }
}

}  // namespace
}  // namespace vt::http
