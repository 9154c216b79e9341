#include "account/vendor_client.hpp"

#include <gtest/gtest.h>

#include "account/account_fixture.hpp"
#include "common/http_client.hpp"

namespace vt::server {
namespace {

using test::FakeReply;
using test::FakeRequest;

using VendorClient = AccountFixture;

TEST_F(VendorClient, PostsTheBodyAsJsonWithOnlyTheContentTypeHeader) {
  vendor_.server().on("POST", "/qvl/public/desktop/me", FakeReply::json(R"({"email": "a@b.c"})"));
  auto answer = vendor::remote_json("/qvl/public/desktop/me", Json{{"key", "acct-KEY-1"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, (Json{{"email", "a@b.c"}}));

  auto sent = vendor_.requests("/qvl/public/desktop/me");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(Json::parse(sent[0].body), (Json{{"key", "acct-KEY-1"}}));
  EXPECT_EQ(sent[0].header("Content-Type").value_or(""), "application/json");
  // The key travels in the body only: no header carries it or any other credential.
  for (const auto& [name, value] : sent[0].headers) {
    SCOPED_TRACE(name);
    EXPECT_EQ(value.find("acct-KEY-1"), std::string::npos);
    EXPECT_NE(name, "Authorization");
    EXPECT_NE(name, "Cookie");
  }
}

TEST_F(VendorClient, ErrorStatusesAreAnswersWithTheirBodyOrAnEmptyObject) {
  struct Case {
    const char* name;
    FakeReply reply;
    long status;
    Json body;
  };
  FakeReply html = FakeReply::json("<html>oops</html>", 502);
  html.content_type = "text/html";
  const Case cases[] = {
      {"JSON error body", FakeReply::json(R"({"error": "bad_key"})", 401), 401,
       Json{{"error", "bad_key"}}},
      {"error body not JSON", html, 502, Json::object()},
      {"empty error body", FakeReply::json("", 500), 500, Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor_.server().on("POST", "/x", c.reply);
    auto answer = vendor::remote_json("/x", Json::object());
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
  }
}

TEST_F(VendorClient, ASuccessBodyThatIsNotJsonIsAFailureWithoutTheBody) {
  vendor_.server().on("POST", "/x", FakeReply::json("key=acct-SECRET-9"));
  try {
    vendor::remote_json("/x", Json::object());
    FAIL() << "expected BadAnswer";
  } catch (const vendor::BadAnswer& e) {
    EXPECT_EQ(std::string(e.what()).find("acct-SECRET-9"), std::string::npos);
  }
}

TEST_F(VendorClient, NetworkFailuresReachTheCaller) {
  Environment e = env();
  e.remote = "http://127.0.0.1:9";  // nothing listens on the discard port
  initialise(e);
  EXPECT_THROW(vendor::remote_json("/qvl/public/desktop/me", Json{{"key", "k"}}),
               http::NetworkError);

  test::FakeHttpServer slow;
  FakeReply late = FakeReply::json("{}");
  late.delay = std::chrono::milliseconds(1500);
  slow.on("POST", "/slow", late);
  e.remote = slow.base_url();
  initialise(e);
  EXPECT_THROW(vendor::remote_json("/slow", Json::object(), 0.3), http::NetworkError);
}

TEST_F(VendorClient, ARedirectIsNotFollowedSoTheBodyStaysWithTheService) {
  test::FakeHttpServer elsewhere;
  elsewhere.on("POST", "/catch", FakeReply::json("{}"));
  FakeReply moved = FakeReply::json("{}", 307);
  moved.headers = {{"Location", elsewhere.base_url() + "/catch"}};
  vendor_.server().on("POST", "/qvl/public/desktop/me", moved);
  auto answer = vendor::remote_json("/qvl/public/desktop/me", Json{{"key", "acct-KEY-1"}});
  EXPECT_EQ(answer.status, 307);
  EXPECT_EQ(elsewhere.count("/catch"), 0u);
}

}  // namespace
}  // namespace vt::server
