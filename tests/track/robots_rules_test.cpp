/*
 * Checks which paths the text of a robots.txt file opens to a crawler. Each table row is parsed
 * afresh and put to the rules twice, once under the collector's name and once as "*", and the row
 * counts as allowed only if both answers are yes. A second test asks the two questions apart,
 * because the joined answer cannot show which group decided. Everything works on strings in
 * memory, so the rows share no state and can stand in any order.
 */
#include "track/robots_rules.hpp"

#include <gtest/gtest.h>

namespace vt::track {
namespace {

// Allowed for the collector when both its own rules and those for any crawler allow it, as
// robots_ok asks.
bool allowed(const std::string& file, const std::string& path) {
  const RobotsRules rules = parse_robots(file);
  // Because both answers are needed, a group for the collector can add bans but cannot lift one:
  // "Allow: /" under its own name still leaves /x closed when the "*" group disallows it.
  return robots_allow(rules, "VeltradaBot", path) && robots_allow(rules, "*", path);
}

// The longest matching rule wins, wherever it stands in its group. For /admin/x, "Allow: /"
// matches one character and "Disallow: /admin" six, so the path is refused. At equal length the
// allow wins, and a path that no rule matches is open.
TEST(RobotsRules, MostSpecificRuleDecides) {
  struct Case {
    const char* name;
    const char* file;
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"empty file", "", "/anything", true},
      {"not a robots file", "<html><body>hello</body></html>", "/x", true},
      {"prefix disallowed", "User-agent: *\nDisallow: /private\n", "/private/secret", false},
      {"outside the prefix", "User-agent: *\nDisallow: /private\n", "/public", true},
      {"prefix is textual", "User-agent: *\nDisallow: /private\n", "/privateer", false},
      {"everything disallowed", "User-agent: *\nDisallow: /\n", "/", false},
      {"empty disallow allows", "User-agent: *\nDisallow:\n", "/x", true},
      {"longer disallow beats allow all", "User-agent: *\nAllow: /\nDisallow: /admin\n",
       "/admin/x", false},
      {"allow all elsewhere", "User-agent: *\nAllow: /\nDisallow: /admin\n", "/docs", true},
      {"longer allow beats disallow", "User-agent: *\nDisallow: /docs\nAllow: /docs/public\n",
       "/docs/public/a", true},
      {"allow wins a tie", "User-agent: *\nDisallow: /page\nAllow: /page\n", "/page", true},
      {"star inside a rule", "User-agent: *\nDisallow: /*.pdf$\n", "/files/report.pdf", false},
      {"dollar anchors the end", "User-agent: *\nDisallow: /*.pdf$\n", "/files/report.pdf?x=1",
       true},
      {"star in the middle", "User-agent: *\nDisallow: /a*/b\n", "/a/x/y/b/c", false},
      {"star needs the rest", "User-agent: *\nDisallow: /a*/b\n", "/a/x", true},
      {"star alone", "User-agent: *\nDisallow: *\n", "/anything", false},
      {"dollar on a path", "User-agent: *\nDisallow: /exact$\n", "/exact/more", true},
      {"query is compared", "User-agent: *\nDisallow: /search?q=\n", "/search?q=x", false},
      {"comments are ignored", "User-agent: * # all\nDisallow: /tmp # scratch\n", "/tmp/1",
       false},
      {"blank lines keep the group", "User-agent: *\n\nDisallow: /x\n", "/x", false},
      {"keys in any case", "USER-AGENT: *\nDISALLOW: /x\n", "/x", false},
      {"CR LF line ends", "User-agent: *\r\nDisallow: /x\r\n", "/x/1", false},
      {"rules before any group are ignored", "Disallow: /x\nUser-agent: *\nAllow: /\n", "/x",
       true},
      {"sitemap lines are not rules", "Sitemap: https://a.example/s.xml\nUser-agent: *\nDisallow: /s\n",
       "/s", false},
      {"percent-encoded rule", "User-agent: *\nDisallow: /caf%C3%A9\n", "/café/menu", false},
      {"encoded unreserved letters", "User-agent: *\nDisallow: /%61dmin\n", "/admin", false},
      {"escape case does not matter", "User-agent: *\nDisallow: /a%2fb\n", "/a%2Fb", false},
      {"robots.txt itself", "User-agent: *\nDisallow: /\n", "/robots.txt", true},
      // Groups.
      {"own group disallows", "User-agent: VeltradaBot\nDisallow: /mine\n\nUser-agent: *\nAllow: /\n",
       "/mine/x", false},
      {"own token without regard to case", "User-agent: veltradabot\nDisallow: /\n", "/x", false},
      {"own token with a version", "User-agent: VeltradaBot/2.0\nDisallow: /\n", "/x", false},
      {"another bot's group", "User-agent: OtherBot\nDisallow: /\n", "/x", true},
      {"a part of the token is another bot", "User-agent: Veltrada\nDisallow: /\n", "/x", true},
      {"shared group of agents", "User-agent: OtherBot\nUser-agent: VeltradaBot\nDisallow: /both\n",
       "/both", false},
      {"agent after rules starts a group",
       "User-agent: VeltradaBot\nDisallow: /a\nUser-agent: OtherBot\nDisallow: /b\n", "/b", true},
      {"groups of one agent are joined",
       "User-agent: *\nDisallow: /a\n\nUser-agent: Other\nAllow: /\n\nUser-agent: *\nDisallow: /b\n",
       "/b/1", false},
      {"the any-crawler rules still bind", "User-agent: VeltradaBot\nAllow: /\n\nUser-agent: *\nDisallow: /x\n",
       "/x", false},
  };
  for (const Case& c : cases) {
    // The row's name is added to a failure message, which would otherwise show only two differing
    // booleans.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(allowed(c.file, c.path), c.allowed);
  }
}

// Once a group names the agent, the "*" group no longer applies to it. The ban on /x therefore
// binds only the question asked as "*", which is why callers who want both must ask both.
TEST(RobotsRules, OwnGroupReplacesTheAnyCrawlerGroupForTheCollector) {
  const RobotsRules rules =
      parse_robots("User-agent: VeltradaBot\nAllow: /\n\nUser-agent: *\nDisallow: /x\n");
  EXPECT_TRUE(robots_allow(rules, "VeltradaBot", "/x"));
  EXPECT_FALSE(robots_allow(rules, "*", "/x"));
}

}  // namespace
}  // namespace vt::track
