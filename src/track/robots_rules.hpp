#pragma once
// robots.txt as the Robots Exclusion Protocol (RFC 9309) reads it: groups of User-agent lines
// and their Allow and Disallow rules; the most specific matching rule decides, Allow winning
// a tie; "*" in a rule matches any run of characters and a final "$" the end of the path.
#include <string>
#include <string_view>
#include <vector>

namespace vt::track {

struct RobotsRule {
  bool allow = false;
  std::string pattern;  // percent-encoding normalised
};

struct RobotsGroup {
  std::vector<std::string> agents;  // lower-cased product tokens, or "*"
  std::vector<RobotsRule> rules;
};

struct RobotsRules {
  std::vector<RobotsGroup> groups;
};

// Reads a robots.txt body; any text reads (lines that are no rule are passed over).
RobotsRules parse_robots(std::string_view body);

// Whether the rules let the crawler of `product_token` ("*" for any crawler) fetch
// `path_and_query` (the address's path, parameters and query). The groups naming the token
// (without regard to case) decide together, else the "*" groups together; with neither, or no
// matching rule, the address is allowed.
bool robots_allow(const RobotsRules& rules, std::string_view product_token,
                  std::string_view path_and_query);

}  // namespace vt::track
