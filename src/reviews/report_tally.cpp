/*
 * Counts distinct businesses per name and turns the counts and quotes into ranked lists and report
 * lines. add_business fills a Tally, ranked reads it out, and the last two functions format
 * entries that are already in order.
 */
#include "reviews/report_tally.hpp"

#include <algorithm>

namespace vt::reviews {

// Searches the entries in turn, which keeps them in the order first met. Noting the same business
// again changes nothing, as each entry holds a set.
void add_business(Tally& tally, const std::string& name, const std::string& business) {
  for (auto& [entry, businesses] : tally.entries)
    if (entry == name) {
      businesses.insert(business);
      return;
    }
  tally.entries.push_back({name, {business}});
}

std::size_t businesses_under(const Tally& tally, std::string_view name) {
  for (const auto& [entry, businesses] : tally.entries)
    if (entry == name) return businesses.size();
  return 0;
}

std::vector<Ranked> ranked(const Tally& tally, std::string_view skip) {
  std::vector<Ranked> out;
  for (const auto& [name, businesses] : tally.entries)
    if (name != skip) out.push_back({name, businesses.size()});
  // Must be stable: a plain sort could swap names with equal counts.
  std::stable_sort(out.begin(), out.end(),
                   [](const Ranked& a, const Ranked& b) { return a.businesses > b.businesses; });
  return out;
}

// Takes a copy, so the caller's quotes keep their order.
std::vector<Quote> best_first(std::vector<Quote> quotes) {
  std::stable_sort(quotes.begin(), quotes.end(),
                   [](const Quote& a, const Quote& b) { return a.matches > b.matches; });
  return quotes;
}

std::string bars_line(const std::vector<std::pair<std::string, long>>& percentages) {
  std::string out = ":::bars ";
  for (std::size_t i = 0; i < percentages.size(); ++i) {
    if (i) out += " | ";
    out += percentages[i].first + "=" + std::to_string(percentages[i].second) + "%";
  }
  return out;
}

std::string quote_line(const std::string& kind, const Quote& quote, bool with_trade) {
  std::string details = quote.business + ", ";
  if (with_trade) details += quote.trade + ", ";
  return "> **" + kind + "**: \"" + quote.sentence + "\" (" + details + quote.stars + "\xE2\x98\x85)";
}

}  // namespace vt::reviews
