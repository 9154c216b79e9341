/*
 * Runs the HTTP client against a local fake server: plain requests, redirects, failures and
 * streamed lines. An answer with an error status is returned like any other, with its body and
 * headers, while a time-out or a refused connection raises NetworkError. send_lines hands each
 * complete line to a callback, whose return value decides whether reading goes on.
 */
#include "common/http_client.hpp"

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"

namespace vt {
namespace {

using test::FakeHttpServer;
using test::FakeReply;

TEST(HttpClient, PostsJsonAndReadsAnswersAndErrorBodies) {
  FakeHttpServer fake;
  fake.on("POST", "/echo", [](const test::FakeRequest& r) {
    // The fake answers 415 unless the content type is JSON, so the status 200 below also proves
    // that the header was sent.
    return FakeReply::json(r.body, r.header("Content-Type") == "application/json" ? 200 : 415);
  });
  fake.on("GET", "/missing", FakeReply::json(R"({"error": "gone"})", 410));
  auto echoed = http::post_json(fake.base_url() + "/echo", Json{{"key", "k"}}, 5);
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(Json::parse(echoed.body), (Json{{"key", "k"}}));
  auto gone = http::get(fake.base_url() + "/missing", 5);
  EXPECT_EQ(gone.status, 410);
  EXPECT_FALSE(gone.ok());
  EXPECT_EQ(gone.body, R"({"error": "gone"})");
  // The name is looked up in lower case, so header names must match whatever their case.
  EXPECT_EQ(gone.header("content-type").value_or(""), "application/json");
}

// A JSON call carries a key; whatever redirect answers it, nothing reaches the other address.
TEST(HttpClient, JsonPostsAnswerARedirectWithoutFollowingIt) {
  FakeHttpServer elsewhere;
  elsewhere.on("POST", "/took", FakeReply::json("{}"));
  // GET is served as well because clients may turn a redirected POST into a GET, and such a
  // request has to be noticed too.
  elsewhere.on("GET", "/took", FakeReply::json("{}"));
  FakeHttpServer service;
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    service.on("POST", "/api", FakeReply::redirect(elsewhere.base_url() + "/took", status));
    const auto answer =
        http::post_json(service.base_url() + "/api", Json{{"key", "SECRET"}}, 5, {{"X-Api-Key", "SECRET"}});
    EXPECT_EQ(answer.status, status);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, NetworkFailuresAndTimeoutsRaiseWithoutTheAddress) {
  FakeHttpServer fake;
  FakeReply slow = FakeReply::json("{}");
  slow.delay = std::chrono::milliseconds(1500);
  fake.on("GET", "/slow", slow);
  try {
    // The reply takes 1.5 seconds and the limit is 0.3, so this times out. The key in the query
    // must not reach the message, which may end up in a log.
    http::get(fake.base_url() + "/slow?key=SECRET123", 0.3);
    FAIL() << "expected a time-out";
  } catch (const http::NetworkError& e) {
    EXPECT_EQ(std::string(e.what()).find("SECRET123"), std::string::npos);
  }
  EXPECT_THROW(http::get("http://127.0.0.1:9/", 2), http::NetworkError);
}

TEST(HttpClient, ReadsLinesAcrossPieceBoundaries) {
  FakeHttpServer fake;
  FakeReply stream;
  stream.content_type = "application/x-ndjson";
  // Lines are split across the pieces: the second piece ends one line and starts the next. The CR
  // before a line feed is removed, and the last line counts although no line feed follows it.
  stream.chunks = {"{\"a\":", "1}\n{\"b\"", ":2}\r\n", "{\"c\":3}"};
  stream.pause = std::chrono::milliseconds(20);
  fake.on("GET", "/stream", stream);
  std::vector<std::string> lines;
  http::Request request;
  request.url = fake.base_url() + "/stream";
  http::send_lines(request, [&](std::string_view line) {
    // Copied into a string because the view is only known to be valid during the callback.
    lines.emplace_back(line);
    return true;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "{\"c\":3}"}));

  lines.clear();
  http::send_lines(request, [&](std::string_view line) {
    lines.emplace_back(line);
    return false;  // the reader stops after the first line: no error
  });
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace vt
