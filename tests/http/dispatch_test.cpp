/*
 * Sends requests through the dispatcher and checks the recorded answers: routing, access rules,
 * the host guard, body reading, failures and logging, and then the rules of the route table
 * itself. The fixture installs an environment with a fixed port and token, and its helpers pass a
 * request and a table to `handle_request`. Counting handlers raise `ran_` and `CountedBody` counts
 * the bytes taken, so a test sees whether a handler ran and how far the body was read, not just
 * the answer. `ran_` lasts for a whole test, so it must be zeroed where each request is judged
 * alone.
 */
#include "http/dispatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/route_table.hpp"
#include "common/log.hpp"
#include "http/client_error.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/environment.hpp"
#include "workspace/page_activity.hpp"

namespace vt::server {
namespace {

using test::make_request;
using test::RecordingResponder;

// GoogleTest builds a new fixture object for each test, so `ran_` starts at zero and the home
// directory is fresh. The last-ping time lives outside the fixture and carries over from one test
// to the next.
class Dispatch : public ::testing::Test {
 protected:
  // Has to come before any dispatch, because `run_on` takes the token, allowed hosts and port from
  // `env()`. The port must agree with the 9720 that the tests give to `make_request` and write in
  // the Origin header.
  void SetUp() override { test::install_test_environment(home_.path(), 9720, kToken); }

  static constexpr const char* kToken = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
  test::TempDir home_;
  int ran_ = 0;

  std::vector<Route> routes() {
    // Captures `this` to reach `ran_`, so a table from `routes()` must not be used after the
    // fixture is gone. The answer is the same on each route that shares this handler; only the
    // status and `ran_` tell a refusal from a run.
    auto count = [this](Request&, Responder&) -> Result {
      ++ran_;
      return Answer::of(200, Json{{"ran", true}});
    };
    return {
        {"GET", Match::exact, "/x/fail", Access::open,
         [](Request&, Responder&) -> Result { throw std::runtime_error("boom"); }},
        {"POST", Match::prefix, "/t/", Access::token, count},
        {"POST", Match::exact, "/o", Access::origin, count},
        {"POST", Match::exact, "/stream", Access::open, count, /*streams_body=*/true},
        {"DELETE", Match::exact, "/t/d", Access::token, count},
    };
  }

  // The table is a temporary that lives until `run_on` has returned, so pointers to its routes are
  // good for the whole dispatch but no longer.
  RecordingResponder run(Request request) { return run_on(routes(), std::move(request)); }

  RecordingResponder run_on(const std::vector<Route>& table, Request request) {
    RecordingResponder out;
    const Environment& e = env();
    // `request` is this function's own copy, so changes made to it during dispatch do not reach
    // the caller's request. The ping callback is the real one, which is what lets the last-ping
    // test watch `shared::last_ping()`.
    handle_request(request, out,
                   Site{table, e.token, e.allowed_hosts, e.port, shared::touch_last_ping});
    return out;
  }
};

// A failure rule of a route's own, as a feature may give its routes.
Answer own_failure(const Request& request, const std::exception& error) {
  // The "own" tag and the missing path set this line apart from the server's rule, which logs
  // "[local] GET /boom boom". The expected logs use that to prove which rule ran.
  log::line("own", request.method + " " + error.what());
  return Answer::of(503, Json{{"error", std::string("Own words: ") + error.what()}});
}

// A handler that throws `error`, after beginning a plain-text answer when `begin` is set.
template <class Error>
Handler throwing(Error error, bool begin = false) {
  // The error is captured by value with its exact type, so the handler can throw it on each call.
  // Taking a `std::exception` reference here instead would slice the copy, and client errors would
  // no longer be recognised.
  return [error, begin](Request&, Responder& out) -> Result {
    // The 200 and "part" are out before the throw, so the test can check that they stay the whole
    // answer.
    if (begin && out.begin(200, {{"Content-Type", "text/plain"}})) out.write("part");
    throw error;
  };
}

// A body that counts what was read of it: `size` bytes of "x", handed out on demand.
struct CountedBody {
  std::uint64_t size = 0;
  // Shared, because the reader is copied along with the request while the test still looks at the
  // count through its own `CountedBody`. A plain number would be copied too and stay at zero in
  // the test.
  std::shared_ptr<std::uint64_t> read = std::make_shared<std::uint64_t>(0);
  BodyReader reader() const {
    return [size = size, read = read](char* buffer, std::size_t capacity) -> std::size_t {
      // The count never passes `size`, so the subtraction cannot wrap. With 1000 bytes and a
      // 65536-byte buffer, the first call gives 1000 and the next gives 0, which marks the end. A
      // second reader from the same body goes on where the first one stopped.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size - *read));
      std::memset(buffer, 'x', n);
      *read += n;
      return n;
    };
  }
};

// The route and its access rule are decided from the head; whatever the answer, the body is
// read to its end (a refused or unknown request's is drained, never kept) and only the route
// that takes the request runs.
TEST_F(Dispatch, RoutesTokensOriginsAndFallbacks) {
  struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::string token;
    Headers more;
    int status;
    // Compared as text, so the space after each colon in the JSON matters.
    std::string body;
    int ran;
  };
  // The token has 32 characters and ends in 5. Keeping 31 and adding a 6 gives the same length
  // with only the last character wrong, which catches a check that looks at the length or the
  // start alone.
  const std::string bad = std::string(kToken).substr(0, 31) + "6";
  const Headers origin = {{"Origin", "http://localhost:9720"}};
  // A request without a route is answered by method and path: POST, and GET under /qvl/ or
  // /vendor/, get 200 with an empty object, while the other GET, PUT and DELETE rows get 404. PUT
  // /t/a shows that the method is part of the match. "/t%2Fa" is not decoded first, so it misses
  // the "/t/" prefix and ends up in the POST fallback even with a valid token.
  const Case cases[] = {
      {"token route with token", "POST", "/t/a", kToken, {}, 200, R"({"ran": true})", 1},
      {"token route without token", "POST", "/t/a", "", {}, 403, R"({"error": "bad_token"})", 0},
      {"token route, one character off", "POST", "/t/a", bad, {}, 403,
       R"({"error": "bad_token"})", 0},
      {"delete with token", "DELETE", "/t/d", kToken, {}, 200, R"({"ran": true})", 1},
      {"delete without token", "DELETE", "/t/d", "", {}, 403, R"({"error": "bad_token"})", 0},
      {"origin route with origin", "POST", "/o", "", origin, 200, R"({"ran": true})", 1},
      {"origin route without origin", "POST", "/o", "", {}, 403, R"({"error": "forbidden"})", 0},
      {"GET under /qvl/ with no route", "GET", "/qvl/nothing?a=1", "", {}, 200, "{}", 0},
      {"GET under /vendor/ with no route", "GET", "/vendor/x.js", "", {}, 200, "{}", 0},
      {"GET elsewhere with no route", "GET", "/mcp", "", {}, 404, R"({"error": "not_found"})", 0},
      {"POST with no route", "POST", "/nowhere", "", {}, 200, "{}", 0},
      {"PUT with no route", "PUT", "/t/a", kToken, {}, 404, R"({"error": "not_found"})", 0},
      {"DELETE with no route", "DELETE", "/x", kToken, {}, 404, R"({"error": "not_found"})", 0},
      {"routes match the raw path", "POST", "/t%2Fa", kToken, {}, 200, "{}", 0},
      {"failing handler", "GET", "/x/fail", "", {}, 500, R"({"error": "failed"})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ran_ = 0;
    // A new body for each case, since its count only grows. The GET, PUT and DELETE rows carry one
    // as well, so the last check covers draining for each of these methods.
    CountedBody body{3 * 1024 * 1024};
    auto request = make_request(c.method, c.target, 9720, c.token, "", c.more);
    request.content_length = body.size;
    request.read_body = body.reader();
    auto out = run(request);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, c.body);
    EXPECT_EQ(ran_, c.ran);
    EXPECT_EQ(*body.read, body.size);
  }
}

TEST_F(Dispatch, OtherMethodsAnswer501BeforeTheGuard) {
  for (const char* method : {"HEAD", "OPTIONS", "PATCH", "TRACE"}) {
    SCOPED_TRACE(method);
    auto request = make_request(method, "/qvl/local/alive", 9720);
    // The guard would refuse this host with a 403, so getting a 501 proves that the method is
    // checked first.
    request.headers = {{"Host", "evil.example"}};
    EXPECT_EQ(run(request).status, 501);
  }
}

TEST_F(Dispatch, GuardRefusalIsTheOnlyAnswer) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    ran_ = 0;
    auto request = make_request(method, "/t/a", 9720, kToken);
    // Relies on `make_request` putting the Host header first. Port and token are both right, so
    // only the host name can cause the refusal, and PUT, which has no route here, gets the same
    // 403 instead of its usual 404.
    request.headers[0].second = "evil.example:9720";
    auto out = run(request);
    EXPECT_EQ(out.status, 403);
    EXPECT_EQ(out.body, "forbidden host");
    EXPECT_EQ(out.header("Content-Type"), "text/plain");
    EXPECT_EQ(ran_, 0);
  }
}

TEST_F(Dispatch, LastPingFollowsGuardedGetsOnly) {
  shared::touch_last_ping();
  double before = shared::last_ping();
  auto refused = make_request("GET", "/nothing", 9720);
  refused.headers[0].second = "127.0.0.2";
  // Lets the clock move on after `before` was taken. Without the pause, a wrong update by the
  // refused GET or the POST could store the same time and go unnoticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run(refused);
  EXPECT_EQ(shared::last_ping(), before);
  run(make_request("POST", "/nothing", 9720));
  EXPECT_EQ(shared::last_ping(), before);
  auto missing = run(make_request("GET", "/nothing", 9720));
  // A GET that finds no route still counts as a ping; passing the guard is enough.
  EXPECT_EQ(missing.status, 404);
  EXPECT_GT(shared::last_ping(), before);
  // Taken anew so that the failing handler is judged by itself: its GET has to move the time on
  // although it ends in a 500.
  double after_404 = shared::last_ping();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(run(make_request("GET", "/x/fail", 9720)).status, 500);
  EXPECT_GT(shared::last_ping(), after_404);
}

TEST_F(Dispatch, FailuresAreLoggedAndAnswered500) {
  ::testing::internal::CaptureStderr();
  auto out = run(make_request("GET", "/x/fail?secret=1", 9720));
  // A capture has to be fetched before the next one starts, because GoogleTest allows only one at
  // a time. The second half fetches its text merely to end the capture.
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.status, 500);
  // The query is left out of the log: "?secret=1" was in the target but must not show up here.
  EXPECT_EQ(logged, "[local] GET /x/fail boom\n");

  // A POST body that cannot be read fails the same way, before any route runs.
  auto broken = make_request("POST", "/t/a", 9720, kToken);
  broken.read_body = [](char*, std::size_t) -> std::size_t {
    throw std::runtime_error("bad Content-Length");
  };
  ran_ = 0;
  ::testing::internal::CaptureStderr();
  auto answered = run(broken);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answered.status, 500);
  EXPECT_EQ(ran_, 0);
}

// Client errors are answered as they say whatever the route; anything else is answered by the
// route's failure rule; once a handler has begun its answer nothing more is sent, and what was
// thrown is logged by the route's rule.
TEST_F(Dispatch, ClientErrorsAndFailuresFollowTheRoute) {
  const std::runtime_error boom("boom");
  // Fills in what these routes have in common: GET, an exact path, open access and a body that is
  // not streamed. Only the path, the handler and the failure rule differ, so any difference
  // between the answers comes from those.
  auto route = [](std::string_view path, Handler handler, FailureRule failure = server_failure) {
    return Route{"GET", Match::exact, path, Access::open, std::move(handler), false, failure};
  };
  const std::vector<Route> table = {
      route("/bad", throwing(BadRequest("Fix the name."))),
      route("/missing", throwing(NotFound("That was not found."))),
      route("/clash", throwing(Conflict("It is already running."))),
      route("/refused", throwing(ClientError(405, "method_not_allowed", {{"Allow", "POST"}}))),
      route("/protocol",
            throwing(ClientError::with_body(400, Json{{"code", -1}, {"message", "x"}}, "parse"))),
      route("/boom", throwing(boom)),
      route("/own/boom", throwing(boom), own_failure),
      route("/own/bad", throwing(BadRequest("Fix the name.")), own_failure),
      route("/begun/boom", throwing(boom, true)),
      route("/begun/bad", throwing(BadRequest("Fix the name."), true)),
      route("/own/begun", throwing(boom, true), own_failure),
  };
  struct Case {
    const char* path;
    int status;
    std::string body;
    std::string allow;   // the Allow header
    std::string logged;  // standard error
  };
  // "/own/bad" has its own rule yet answers 400 and logs nothing, because a client error bypasses
  // the rule. "/begun/bad" throws the same error after the 200 has started, so it can no longer be
  // answered and is logged instead. For "/own/begun" the route's rule still writes its log line,
  // but the 503 it returns is dropped.
  const Case cases[] = {
      {"/bad", 400, R"({"error": "Fix the name."})", "", ""},
      {"/missing", 404, R"({"error": "That was not found."})", "", ""},
      {"/clash", 409, R"({"error": "It is already running."})", "", ""},
      {"/refused", 405, R"({"error": "method_not_allowed"})", "POST", ""},
      {"/protocol", 400, R"({"code": -1, "message": "x"})", "", ""},
      {"/boom", 500, R"({"error": "failed"})", "", "[local] GET /boom boom\n"},
      {"/own/boom", 503, R"({"error": "Own words: boom"})", "", "[own] GET boom\n"},
      {"/own/bad", 400, R"({"error": "Fix the name."})", "", ""},
      {"/begun/boom", 200, "part", "", "[local] GET /begun/boom boom\n"},
      {"/begun/bad", 200, "part", "", "[local] GET /begun/bad Fix the name.\n"},
      {"/own/begun", 200, "part", "", "[own] GET boom\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    auto out = run_on(table, make_request("GET", c.path, 9720));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.body, c.body);
    EXPECT_EQ(out.header("Allow"), c.allow);
    // Only the handlers that had begun their answer end with 200 here, and they set text/plain
    // themselves. The other rows are answered in JSON, whichever rule made the answer.
    EXPECT_EQ(out.header("Content-Type"), c.status == 200 ? "text/plain" : "application/json");
  }
}

// A body that cannot be read fails before any handler runs: the server's rule answers it, not
// the route's.
TEST_F(Dispatch, AnUnreadableBodyIsTheServersFailure) {
  // Each wrong path would leave its own trace: running the handler would give 400, and the route's
  // rule would give 503 and an "[own]" log line.
  const std::vector<Route> table = {
      {"POST", Match::exact, "/own", Access::open, throwing(BadRequest("never")), false,
       own_failure}};
  auto broken = make_request("POST", "/own", 9720);
  broken.read_body = [](char*, std::size_t) -> std::size_t {
    throw std::runtime_error("cut short");
  };
  ::testing::internal::CaptureStderr();
  auto out = run_on(table, broken);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[local] POST /own cut short\n");
  EXPECT_EQ(out.status, 500);
  EXPECT_EQ(out.body, R"({"error": "failed"})");
}

TEST_F(Dispatch, StreamingRoutesAreDispatchedBeforeTheBodyIsRead) {
  CountedBody body{1000};
  // Starts at 1 so that a handler that never ran cannot pass the check for 0 below.
  std::uint64_t read_when_run = 1;
  const std::vector<Route> table = {
      {"POST", Match::exact, "/stream", Access::open,
       [&](Request&, Responder&) -> Result {
         read_when_run = *body.read;
         return Answer::of(200, Json::object());
       },
       /*streams_body=*/true}};
  auto request = make_request("POST", "/stream", 9720);
  request.read_body = body.reader();
  EXPECT_EQ(run_on(table, request).status, 200);
  EXPECT_EQ(read_when_run, 0u);
  // What the handler left unread is drained before the answer goes out.
  EXPECT_EQ(*body.read, 1000u);
}

TEST_F(Dispatch, BodiesTooLargeToHoldAre413) {
  // Announced by the head: refused before a byte is read.
  CountedBody announced{kMaxHeldBody + 1};
  auto request = make_request("POST", "/t/a", 9720, kToken);
  request.content_length = announced.size;
  request.read_body = announced.reader();
  auto out = run(request);
  EXPECT_EQ(out.status, 413);
  EXPECT_EQ(out.body, R"({"error": "too_large"})");
  // Unlike a 403 or 404, whose body is drained, this refusal leaves the body alone. One byte over
  // the limit is enough to cause it.
  EXPECT_EQ(*announced.read, 0u);
  EXPECT_EQ(ran_, 0);

  // Sent in chunks without a length: refused once the limit is passed, never held beyond it.
  CountedBody chunked{kMaxHeldBody + 5 * 65536};
  request = make_request("POST", "/t/a", 9720, kToken);
  // With no announced length the head gives nothing to refuse, so the limit can only be enforced
  // by counting while reading.
  request.content_length.reset();
  request.read_body = chunked.reader();
  out = run(request);
  EXPECT_EQ(out.status, 413);
  // The body runs 5 * 65536 bytes past the limit, so reading it to the end would break this bound.
  // The allowance leaves room for one read of up to 64 KiB that crosses the limit.
  EXPECT_LE(*chunked.read, kMaxHeldBody + 65536);
  EXPECT_EQ(ran_, 0);

  // At the limit the body is taken.
  CountedBody limit{kMaxHeldBody};
  request = make_request("POST", "/t/a", 9720, kToken);
  request.content_length = limit.size;
  request.read_body = limit.reader();
  EXPECT_EQ(run(request).status, 200);
  // `ran_` was not reset in this test, so 1 means that only this last request reached the handler.
  EXPECT_EQ(ran_, 1);
}

TEST_F(Dispatch, AnswersCarryTheFixedHeadersInOrder) {
  // Goes through `test::dispatch` instead of the fixture's small table. The expected
  // Content-Length of 12 is the exact size of {"ok": true}, space included.
  auto out = test::dispatch(make_request("GET", "/qvl/local/alive", 9720));
  EXPECT_EQ(out.body, R"({"ok": true})");
  Headers expected = {{"Content-Type", "application/json"},
                      {"Content-Length", "12"},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"}};
  // Compares the whole list, so an extra header, a missing one or a changed order fails.
  EXPECT_EQ(out.headers, expected);
}

TEST(RouteTable, RefusesARouteListedTwice) {
  auto none = [](Request&, Responder&) -> Result { return std::nullopt; };
  // The two entries differ only in access, which does not make them distinct. The same method,
  // match kind and path count as a repeat, since the second entry could never be reached.
  std::vector<Route> twice = {{"GET", Match::exact, "/a", Access::open, none},
                              {"GET", Match::exact, "/a", Access::token, none}};
  EXPECT_THROW(check_routes(twice), std::logic_error);
  // A different method or a different match kind is enough to tell two routes with the same path
  // apart.
  std::vector<Route> distinct = {{"GET", Match::exact, "/a", Access::open, none},
                                 {"POST", Match::exact, "/a", Access::open, none},
                                 {"GET", Match::prefix, "/a", Access::open, none}};
  EXPECT_NO_THROW(check_routes(distinct));
  // Builds the application's own table too, so an error thrown while setting it up fails here.
  EXPECT_NO_THROW(route_table());
}

TEST(RouteTable, FirstMatchInOrderWins) {
  auto none = [](Request&, Responder&) -> Result { return std::nullopt; };
  // "/qvl/a" fits both entries and the first one wins, so order also decides the access rule:
  // swapped, the same path would ask for a token.
  std::vector<Route> routes = {{"GET", Match::exact, "/qvl/a", Access::open, none},
                               {"GET", Match::prefix, "/qvl/", Access::token, none}};
  // The result points into `routes`, so the vector must stay alive and unchanged while the pointer
  // is in use.
  EXPECT_EQ(find_route(routes, "GET", "/qvl/a"), &routes[0]);
  EXPECT_EQ(find_route(routes, "GET", "/qvl/ab"), &routes[1]);
  EXPECT_EQ(find_route(routes, "POST", "/qvl/a"), nullptr);
  // The prefix includes its final slash, so "/qvl" alone does not match and the result is null.
  EXPECT_EQ(find_route(routes, "GET", "/qvl"), nullptr);
}

}  // namespace
}  // namespace vt::server
