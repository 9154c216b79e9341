/*
 * Reads robots.txt text into groups of agents and rules, then decides from them whether a path may
 * be fetched. parse_robots stores patterns through normalise, and robots_allow puts the path
 * through the same function, so that matches can compare them byte by byte. Agent tokens are
 * lower-cased on both sides for the same reason. A change to either spelling has to reach both
 * sides, or rules silently stop matching.
 */
#include "common/text.hpp"
#include "track/robots_rules.hpp"

#include <algorithm>
#include <cctype>

#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// One spelling for paths and patterns alike: escapes of unreserved characters decoded, other
// escapes in upper case, and bytes that must be escaped escaped.
std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A "%" without two hex digits after it is no escape and is copied as it stands by the last
    // branch.
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      const auto decoded = static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // "%7E" becomes "~", while "%2f" becomes "%2F": decoding a reserved character such as "/"
      // would change the path's structure.
      if (unreserved(decoded)) {
        out += static_cast<char>(decoded);
      } else {
        out += '%';
        out += kHex[decoded >> 4];
        out += kHex[decoded & 15];
      }
      i += 2;
    } else if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string trim(std::string_view text) { return std::string(vt::text::trim_chars(text, " \t")); }

// The product token at the start of a User-agent value ("*" for any crawler).
std::string agent_token(std::string_view value) {
  // Anything after the "*" is ignored.
  if (!value.empty() && value.front() == '*') return "*";
  std::size_t end = 0;
  // Stops at the first other character, so "ExampleBot/2.1" gives "examplebot"; a value starting
  // with a digit gives an empty token.
  while (end < value.size() && (std::isalpha(static_cast<unsigned char>(value[end])) ||
                                value[end] == '-' || value[end] == '_'))
    ++end;
  return vt::text::ascii_lower(value.substr(0, end));
}

// Whether `pattern` matches the start of `path` (all of it with a final "$"); "*" matches any
// run of characters. Backtracks to the last "*" only, which suffices for this one wildcard.
bool matches(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = s;
    } else if (p == pattern.size() && !anchored) {
      return true;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

RobotsRules parse_robots(std::string_view body) {
  RobotsRules rules;
  bool rules_seen = true;  // the first User-agent line opens the first group
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    // A CRLF pair yields an extra empty line, which has no colon and is skipped.
    start = end + 1;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = vt::text::ascii_lower(trim(line.substr(0, colon)));
    const std::string value = trim(line.substr(colon + 1));
    if (key == "user-agent") {
      // Consecutive User-agent lines share one group; a new one opens once an Allow or Disallow
      // line has been seen.
      if (rules_seen) rules.groups.emplace_back();
      rules_seen = false;
      // Without a usable token the group still opens, so the rules below it don't fall to the
      // previous group.
      if (std::string token = agent_token(value); !token.empty())
        rules.groups.back().agents.push_back(std::move(token));
    } else if ((key == "allow" || key == "disallow") && !rules.groups.empty()) {
      rules_seen = true;
      // An empty value adds no rule, so "Disallow:" forbids nothing, yet it still ends the group's
      // list of agents.
      if (!value.empty()) rules.groups.back().rules.push_back({key == "allow", normalise(value)});
    }
  }
  return rules;
}

bool robots_allow(const RobotsRules& rules, std::string_view product_token,
                  std::string_view path_and_query) {
  const std::string path = normalise(path_and_query.empty() ? "/" : path_and_query);
  if (path == "/robots.txt") return true;
  auto names = [](const RobotsGroup& group, const std::string& agent) {
    return std::find(group.agents.begin(), group.agents.end(), agent) != group.agents.end();
  };
  const std::string token = vt::text::ascii_lower(product_token);
  // A group naming the token replaces the "*" groups entirely; their rules are not merged.
  const bool named = std::any_of(rules.groups.begin(), rules.groups.end(),
                                 [&](const RobotsGroup& group) { return names(group, token); });
  const std::string agent = named ? token : "*";
  std::vector<const RobotsRule*> applying;
  for (const RobotsGroup& group : rules.groups)
    if (names(group, agent))
      for (const RobotsRule& rule : group.rules) applying.push_back(&rule);

  // The longest normalised pattern wins, its "*" and "$" counted: for "/a/b/c", "Allow: /a/b" (4)
  // beats "Disallow: /a" (2).
  const RobotsRule* best = nullptr;
  for (const RobotsRule* rule : applying) {
    if (!matches(rule->pattern, path)) continue;
    if (!best || rule->pattern.size() > best->pattern.size() ||
        (rule->pattern.size() == best->pattern.size() && rule->allow))
      best = rule;
  }
  return !best || best->allow;
}

}  // namespace vt::track
