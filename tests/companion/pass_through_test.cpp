/*
 * Checks three helpers of the pass-through without a server or an app: the page for a failed
 * start, the joining of a chunked body and the decision whether a request may carry the account
 * key. Each call depends only on its argument, so the tests share no state and need no order.
 */
#include "companion/pass_through.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace vt::companion {
namespace {

TEST(PassThrough, ErrorPageEscapesTheFailure) {
  EXPECT_EQ(start_failure_page("a <b> & c"),
            "<!doctype html><meta charset=utf-8><p style='font:16px system-ui;padding:40px'>"
            "Montavo couldn't start on this computer. a &lt;b> &amp; c</p>");
}

// Sizes are hexadecimal: A announces the ten characters of ", world!!!", and what follows the
// semicolon is skipped. A body that stops inside a chunk or before the closing zero chunk throws
// instead of passing as complete.
TEST(PassThrough, JoinsTheChunksOfAChunkedAnswer) {
  EXPECT_EQ(decode_chunked("5\r\nhello\r\nA;ext=1\r\n, world!!!\r\n0\r\n\r\n"), "hello, world!!!");
  EXPECT_EQ(decode_chunked("0\r\n\r\n"), "");
  EXPECT_THROW(decode_chunked("5\r\nhel"), std::runtime_error);
  EXPECT_THROW(decode_chunked("5\r\nhello\r\n"), std::runtime_error);
}

// A missing header permits the key, since not every client sends it. Name and value are compared
// without regard to letter case or surrounding blanks.
TEST(PassThrough, AccountKeyOnlyForRequestsNotMarkedCrossSite) {
  struct Case {
    const char* name;
    server::Headers headers;
    bool carries;
  };
  const std::vector<Case> cases = {
      {"no fetch metadata", {}, true},
      {"same origin", {{"Sec-Fetch-Site", "same-origin"}}, true},
      {"user typed it", {{"Sec-Fetch-Site", "none"}}, true},
      {"cross site", {{"Sec-Fetch-Site", "cross-site"}}, false},
      {"cross site, other case", {{"sec-fetch-site", " Cross-Site"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server::Request request;
    request.headers = c.headers;
    EXPECT_EQ(may_carry_account_key(request), c.carries);
  }
}

}  // namespace
}  // namespace vt::companion
