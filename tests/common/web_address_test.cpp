/*
 * Checks how WebAddress parses an address, hands out its parts, resolves redirect targets and
 * copies. Parsing yields an empty optional for a bad address and can report the reason through a
 * pointer; resolving starts from a parsed address and gives a new one.
 */
#include "common/web_address.hpp"

#include <gtest/gtest.h>

namespace vt::http {
namespace {

TEST(WebAddress, SiteKeyPathAndRedirectTargets) {
  // Only the scheme is lowered. The user part, the letter case of the host and the written port
  // stay in the site key, and the fragment is left out of the path and query.
  const std::optional<WebAddress> a =
      WebAddress::parse("HTTPS://u:p@Example.org:443/dir/page;v=1?q=2#frag");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->site_key(), "https://u:p@Example.org:443");
  EXPECT_EQ(a->path_and_query(), "/dir/page;v=1?q=2");
  struct Case {
    const char* location;
    const char* resolved;
  };
  // A target that starts with "//" takes only the scheme from the base, so the user part and port
  // are gone. For "../up a" the base directory /dir/ goes up to /, and the space becomes %20.
  const Case cases[] = {
      {"other.pdf", "https://u:p@Example.org:443/dir/other.pdf"},
      {"/top", "https://u:p@Example.org:443/top"},
      {"//cdn.example.net/x", "https://cdn.example.net/x"},
      {"http://lan.example/x", "http://lan.example/x"},
      {"../up a", "https://u:p@Example.org:443/up%20a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const std::optional<WebAddress> next = a->resolve(c.location);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(), c.resolved);
  }
  EXPECT_EQ(WebAddress::parse("http://example.org")->path_and_query(), "/");
  EXPECT_EQ(WebAddress::parse("http://example.org")->effective_port(), 80);
}

TEST(WebAddress, PartsAndWhyAnAddressCannotBeRead) {
  struct Case {
    const char* text;
    AddressProblem problem;
    const char* scheme;
    const char* host;
    const char* port;
    long effective_port;
  };
  // 70000 lies above the highest port, 65535. Rows with a problem leave the other columns blank,
  // as the loop goes on before it reads them. An empty port with effective port 443 means that the
  // scheme decides.
  const Case cases[] = {
      {"HTTP://Example.org/a b", AddressProblem::none, "http", "Example.org", "", 80},
      {"https://[2001:db8::1]:8443/", AddressProblem::none, "https", "[2001:db8::1]", "8443", 8443},
      {"https://93.184.216.34/", AddressProblem::none, "https", "93.184.216.34", "", 443},
      {"https://example.org:70000/", AddressProblem::bad_port, "", "", "", 0},
      {"https://example.org:abc/", AddressProblem::bad_port, "", "", "", 0},
      {"example.org/page", AddressProblem::unreadable, "", "", "", 0},
      {"", AddressProblem::unreadable, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AddressProblem problem = AddressProblem::none;
    const std::optional<WebAddress> a = WebAddress::parse(c.text, &problem);
    EXPECT_EQ(problem, c.problem);
    ASSERT_EQ(a.has_value(), c.problem == AddressProblem::none);
    if (!a) continue;
    EXPECT_EQ(a->scheme(), c.scheme);
    EXPECT_EQ(a->host(), c.host);
    EXPECT_EQ(a->port(), c.port);
    EXPECT_EQ(a->effective_port(), c.effective_port);
  }
}

TEST(WebAddress, CopiesAndMovesKeepTheirOwnParse) {
  std::optional<WebAddress> a = WebAddress::parse("https://example.org/one");
  ASSERT_TRUE(a);
  WebAddress copy = *a;
  *a = *a->resolve("/two");
  // Assigning to the source must not reach the copy made before it.
  EXPECT_EQ(copy.text(), "https://example.org/one");
  EXPECT_EQ(a->text(), "https://example.org/two");
  WebAddress moved = std::move(copy);
  EXPECT_EQ(moved.text(), "https://example.org/one");
  // Assigns to an object that was moved from, which must hold a full address again afterwards.
  copy = moved;
  EXPECT_EQ(copy.text(), "https://example.org/one");
}

}  // namespace
}  // namespace vt::http
