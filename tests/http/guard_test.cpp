/*
 * Checks the rules that let a request in or turn it away. The first two tests give guard_refusal a
 * host, an origin, a peer address and a host list, and expect either no value, meaning the request
 * passes, or the text of the refusal. The other two test the pieces on their own: how parse_origin
 * splits an origin and when token_matches accepts a header. The tests share only the two constant
 * host lists and need no socket or set-up.
 */
#include "http/guard.hpp"

#include <gtest/gtest.h>

namespace vt::server {
namespace {

const std::vector<std::string> kHosts = {"127.0.0.1", "localhost"};
const std::vector<std::string> kHostsWithExtra = {"127.0.0.1", "localhost", "10.1.2.3"};

TEST(Guard, HostAndOriginRules) {
  struct Case {
    const char* name;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    // A reference, so the table copies no list; it must name a vector that outlives the table, as
    // the two constants above do.
    const std::vector<std::string>& hosts;
    std::optional<std::string> refusal;
  };
  // Serves both as a header that was not sent and as the expected result of a request that passes.
  const std::optional<std::string> none;
  const Case cases[] = {
      {"loopback with port", "127.0.0.1:9720", none, kHosts, none},
      {"localhost, the Host's port plays no part", "localhost:1234", none, kHosts, none},
      {"localhost without port", "localhost", none, kHosts, none},
      {"no Host", none, none, kHosts, "forbidden host"},
      {"other host", "evil.example:9720", none, kHosts, "forbidden host"},
      {"capitals", "LOCALHOST:9720", none, kHosts, "forbidden host"},
      {"IPv6 loopback", "[::1]:9720", none, kHosts, "forbidden host"},
      {"another loopback address", "127.0.0.2:9720", none, kHosts, "forbidden host"},
      {"look-alike suffix", "localhost.evil:9720", none, kHosts, "forbidden host"},
      {"extra address when set", "10.1.2.3:9720", none, kHostsWithExtra, none},
      {"extra address when not set", "10.1.2.3:9720", none, kHosts, "forbidden host"},
      {"own origin", "localhost:9720", "http://localhost:9720", kHosts, none},
      {"origin host in capitals", "localhost:9720", "http://LocalHost:9720", kHosts, none},
      {"origin of 127.0.0.1", "127.0.0.1:9720", "http://127.0.0.1:9720", kHosts, none},
      {"origin without port", "localhost:9720", "http://localhost", kHosts, "forbidden origin"},
      {"origin with other port", "localhost:9720", "http://localhost:9721", kHosts,
       "forbidden origin"},
      {"origin with empty port", "localhost:9720", "http://localhost:", kHosts,
       "forbidden origin"},
      {"origin null", "localhost:9720", "null", kHosts, "forbidden origin"},
      {"foreign origin", "localhost:9720", "https://evil.example:9720", kHosts,
       "forbidden origin"},
      {"origin with bad port", "localhost:9720", "http://localhost:97x0", kHosts,
       "forbidden origin"},
      {"host refused before origin", "evil", "http://localhost:9720", kHosts, "forbidden host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guard_refusal(GuardInput{c.host, c.origin, false, "127.0.0.1"}, c.hosts, 9720),
              c.refusal);
  }
}

TEST(Guard, ExtraAddressAnswersOnlyThisComputersPeers) {
  GuardInput from_loopback{"10.1.2.3:9720", std::nullopt, true, "127.0.0.1"};
  GuardInput from_elsewhere{"127.0.0.1:9720", std::nullopt, true, "203.0.113.7"};
  EXPECT_EQ(guard_refusal(from_loopback, kHostsWithExtra, 9720), std::nullopt);
  EXPECT_EQ(guard_refusal(from_elsewhere, kHostsWithExtra, 9720), "forbidden host");
}

TEST(Guard, OriginParsing) {
  // The user part and the path are dropped and the brackets come off the IPv6 address, which
  // leaves ::1 and 8080.
  auto p = parse_origin("http://user@[::1]:8080/path");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->host, "::1");
  EXPECT_EQ(p->port, 8080);
  // Three ways to yield nothing: no scheme, an empty host, and a port above 65535.
  EXPECT_FALSE(parse_origin("localhost:9720"));
  EXPECT_FALSE(parse_origin("http://:9720"));
  EXPECT_FALSE(parse_origin("http://localhost:99999"));
}

TEST(Token, ComparedWholeAndAsciiOnly) {
  const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
  struct Case {
    const char* name;
    std::optional<std::string> header;
    bool ok;
  };
  // The token has 32 characters. The non-ascii case is 30 of them plus a two-byte letter, again 32
  // bytes, so a check of the length alone would not refuse it.
  const Case cases[] = {
      {"same", token, true},
      {"missing", std::nullopt, false},
      {"empty", std::string(), false},
      {"one character differs", "AbCdEfGhIjKlMnOpQrStUvWxYz012346", false},
      {"prefix", token.substr(0, 31), false},
      {"longer", token + "x", false},
      {"non-ascii", token.substr(0, 30) + "\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(token_matches(c.header, token), c.ok);
  }
}

}  // namespace
}  // namespace vt::server
