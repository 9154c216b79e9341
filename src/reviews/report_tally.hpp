#pragma once
// Counting distinct businesses under names (complaint kinds, trades) and keeping quotes, as
// both kinds of report rank them.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::reviews {

// Names with the distinct businesses noted under each, in the order the names were first met.
struct Tally {
  std::vector<std::pair<std::string, std::set<std::string>>> entries;
};

void add_business(Tally& tally, const std::string& name, const std::string& business);
std::size_t businesses_under(const Tally& tally, std::string_view name);

struct Ranked {
  std::string name;
  std::size_t businesses;
};
// The names by their number of businesses, most first; equal counts keep the order first met.
// `skip` is left out.
std::vector<Ranked> ranked(const Tally& tally, std::string_view skip = {});

// A quotable sentence from a bad review.
struct Quote {
  std::size_t matches;  // how often the kind's pattern matched the review
  std::string business;
  std::string stars;
  std::string sentence;
  std::string trade;
};
// The quotes by match count, most first (the first kept on equal counts).
std::vector<Quote> best_first(std::vector<Quote> quotes);

// ":::bars " and the entries as "name=N%" joined by " | ".
std::string bars_line(const std::vector<std::pair<std::string, long>>& percentages);
// "> **kind**: "sentence" (details, stars★)": one quote as a Markdown block-quote line.
std::string quote_line(const std::string& kind, const Quote& quote, bool with_trade);

}  // namespace vt::reviews
