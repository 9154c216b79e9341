/*
 * Builds three Markdown reports and their CSV tables from the stored pulls. Data flows one way:
 * pool walks the places and reviews and gathers sets, tallies and texts, figures ranks them and
 * works out shares, and the three writers turn the outcome into text. Businesses sit in sets and
 * maps under a key of trade and place, so pulling a place again for the same trade doesn't raise
 * the business counts. Figures holds pointers into Pooled, which therefore has to stay unchanged
 * while the reports are written.
 */
#include "reviews/ready_answers.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "reviews/complaint_tags.hpp"
#include "reviews/place_records.hpp"
#include "reviews/report_tally.hpp"
#include "reviews/reviews_tables.hpp"

namespace vt::reviews {
namespace {

// One trade's counts over all its pulls, whatever their state. The sets hold business keys, so
// their sizes count distinct businesses, while the two numbers count single reviews.
struct TradeStats {
  std::string name;
  std::set<std::string> businesses, with_bad_review;
  Tally kinds;
  std::size_t reviews = 0;  // with a numeric rating
  std::size_t bad_reviews = 0;
};

struct BusinessInfo {
  // Absent when the place carries no numeric rating; such a business still counts but stays out of
  // the averages.
  std::optional<double> rating;
  bool own_website = false;
};

// What all pulls add up to. The sets and tallies here span the trades; the same figures for a
// single trade are in its TradeStats.
struct Pooled {
  std::vector<TradeStats> trades;  // in reading order
  std::map<std::string, BusinessInfo> businesses;
  std::set<std::string> with_bad_review, states;
  Tally kinds;
  std::map<std::string, std::vector<Quote>> quotes;  // kind → quotes, in the order met
  std::vector<std::string> five_star_texts;
};

// Finds the trade or adds it at the end. The reference points into the vector, so adding another
// trade may invalidate it; pool asks again for each pull and keeps no older one.
TradeStats& trade_named(Pooled& p, const std::string& name) {
  for (TradeStats& t : p.trades)
    if (t.name == name) return t;
  p.trades.push_back(TradeStats{});
  p.trades.back().name = name;
  return p.trades.back();
}

Pooled pool(const std::vector<RawPull>& pulls) {
  Pooled p;
  for (const RawPull& pull : pulls) {
    TradeStats& trade = trade_named(p, pull.trade);
    p.states.insert(pull.state);
    for (const Json& place : pull.places) {
      const std::string name = business_name(place);
      const std::string id = cell(place, "id");
      // The name stands in when a place has no id. As the trade is part of the key, a place found
      // under two trades is counted once for each.
      const std::string key = pull.trade + "|" + (id.empty() ? name : id);
      trade.businesses.insert(key);
      // The first pull that brings a business sets its rating and website; later pulls leave them
      // as they are.
      if (!p.businesses.count(key)) {
        const Json rating = place.is_object() ? place.value("rating", Json()) : Json();
        p.businesses[key] = {rating.is_number() ? std::optional<double>(rating.get<double>()) : std::nullopt,
                             has_own_website(cell(place, "websiteUri"))};
      }
      for (const Json& review : reviews_of(place)) {
        const auto stars = review_stars(review);
        const std::string text = review_text(review);
        // Only rated reviews form the base for the share of bad reviews. A review without a rating
        // is neither bad nor five-star and drops out below.
        if (stars) ++trade.reviews;
        if (is_five_star(stars)) p.five_star_texts.push_back(text);
        // With the limits in is_bad and is_five_star, a 4-star review raises the review count and
        // nothing else.
        if (!is_bad(stars)) continue;
        ++trade.bad_reviews;
        trade.with_bad_review.insert(key);
        p.with_bad_review.insert(key);
        // Short texts still count towards the complaint kinds; they are only kept from being
        // quoted.
        const bool quotable = utf8::count_chars(text) > kAnswerQuoteMinChars;
        for (const KindHit& hit : find_kinds(text)) {
          // One review can fall under several kinds and counts for each. Two reviews of the same
          // business with the same complaint count once, as the tally keeps business keys.
          const std::string kind(kComplaintKinds[hit.kind].name);
          add_business(trade.kinds, kind, key);
          add_business(p.kinds, kind, key);
          if (quotable)
            p.quotes[kind].push_back({hit.matches, name, cell(review, "rating"),
                                      sentence_at(text, hit.first_char, kAnswerQuoteChars), pull.trade});
        }
      }
    }
  }
  return p;
}

std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string two_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A trade's bad reviews against its rated reviews, with the percentage already rounded. Sorting
// uses that rounded number.
struct Share {
  std::string trade;
  long percent;
  std::size_t bad, reviews;
};

// Everything the three answers are written from.
struct Figures {
  std::size_t b;    // businesses, 1 when none
  std::size_t bad;  // businesses with a bad review
  std::string scope, date;
  std::vector<Ranked> national;
  // These point into Pooled::trades, so that vector must neither grow nor go away while they are
  // used.
  std::vector<const TradeStats*> trades;  // most businesses with a bad review first
  std::vector<Share> shares;              // highest share of bad reviews first
};

// Turns the pooled data into ranked lists. The sorts are stable, so trades with equal figures keep
// their reading order and the same pulls give the same report.
Figures figures(const Pooled& p, const std::string& date) {
  Figures f;
  f.b = std::max<std::size_t>(p.businesses.size(), 1);
  f.bad = p.with_bad_review.size();
  f.date = date;
  f.scope = plural(p.trades.size(), "trade") + ", " + plural(p.states.size(), "state") + ", " +
            std::to_string(f.b) + " businesses, pulled with your Google key, built " + date;
  f.national = ranked(p.kinds);
  // The writers take the front of this list without a check, so it must hold at least one entry.
  if (f.national.empty()) f.national.push_back({"No complaint matched", 0});
  for (const TradeStats& t : p.trades) f.trades.push_back(&t);
  std::stable_sort(f.trades.begin(), f.trades.end(), [](const TradeStats* a, const TradeStats* b) {
    return a->with_bad_review.size() > b->with_bad_review.size();
  });
  // A trade without rated reviews has no share to show and is left out, rather than listed with
  // 0%.
  for (const TradeStats& t : p.trades)
    if (t.reviews > 0) f.shares.push_back({t.name, percent(t.bad_reviews, t.reviews), t.bad_reviews, t.reviews});
  std::stable_sort(f.shares.begin(), f.shares.end(),
                   [](const Share& a, const Share& b) { return a.percent > b.percent; });
  return f;
}

std::string pct_of(std::size_t part, std::size_t whole) { return std::to_string(percent(part, whole)); }

// Shows at most the eight most common kinds. The base is all businesses read, not just those with
// a bad review: 30 of 120 gives 25%. A business can be in several bars, so they may add up to more
// than 100%.
std::string national_bars(const Figures& f) {
  std::vector<std::pair<std::string, long>> bars;
  for (std::size_t i = 0; i < f.national.size() && i < 8; ++i)
    bars.emplace_back(f.national[i].name, percent(f.national[i].businesses, f.b));
  return bars_line(bars);
}

// Writes the headline and key figures, the bars, up to three quotes and a table by trade. The
// Markdown table shows only each trade's leading complaint, while the CSV gets a row for every
// complaint of every trade.
ReportFiles top_complaints(const Pooled& p, const Figures& f) {
  const Ranked& first = f.national.front();
  std::vector<std::string> lines = {
      "# Top complaints",
      "**The most common complaint is " + text::ascii_lower(first.name) + ": " +
          std::to_string(first.businesses) + " of " + std::to_string(f.b) + " businesses (" +
          pct_of(first.businesses, f.b) + "%) have a bad review for it.**",
      "::: A bad review is 3 stars or less. Google gives 5 reviews per business. " + f.scope + ".",
      "",
      ":::kpi Businesses read=" + std::to_string(f.b) + " | With a bad review=" +
          std::to_string(f.bad) + " (" + pct_of(f.bad, f.b) + "%) | " + first.name + "=" +
          std::to_string(first.businesses) + " (" + pct_of(first.businesses, f.b) + "%)",
      "",
      "## Which complaint is most common",
      "",
      national_bars(f),
      "",
      "Percent of all " + std::to_string(f.b) +
          " businesses with a bad review for it. A business can have more than one.",
      "",
      "## In their words",
      ""};
  for (std::size_t i = 0; i < f.national.size() && i < 3; ++i) {
    auto it = p.quotes.find(f.national[i].name);
    // A kind can rank high without a quote when its review texts were all too short. It is skipped
    // and no lower kind takes its place, so fewer than three quotes may appear.
    if (it == p.quotes.end() || it->second.empty()) continue;
    // Takes the quote whose review matched the kind most often; on a tie, the one met first.
    lines.push_back(quote_line(f.national[i].name, best_first(it->second).front(), true));
    lines.push_back("");
  }
  lines.insert(lines.end(), {"## Each trade's top complaint", "",
                             "| Trade | Businesses read | With a bad review | Top complaint | Businesses with it |",
                             "|---|---|---|---|---|"});
  std::vector<TextRow> rows;
  for (const TradeStats* t : f.trades) {
    const std::size_t n = t->businesses.size();
    const std::vector<Ranked> kinds = ranked(t->kinds);
    // A trade with no matched complaint gets no line here and no CSV rows, since the top complaint
    // would have nothing to name.
    if (!kinds.empty())
      lines.push_back("| " + t->name + " | " + std::to_string(n) + " | " +
                      pct_of(t->with_bad_review.size(), n) + "% | " + kinds[0].name + " | " +
                      std::to_string(kinds[0].businesses) + " (" + pct_of(kinds[0].businesses, n) + "%) |");
    for (const Ranked& k : kinds)
      rows.push_back({t->name, k.name, std::to_string(k.businesses), pct_of(k.businesses, n),
                      std::to_string(n), f.date});
  }
  return {{"Top complaints.md", join_lines(lines)},
          {"Top complaints.csv",
           csv_table({"trade", "complaint", "businesses", "% of businesses", "businesses_read", "pulled"}, rows)}};
}

// Uses Figures alone: the national ranking for the headline and bars, and the shares for the table
// and CSV. The complaint figures count businesses, while the shares by trade count reviews.
ReportFiles why_customers_leave(const Figures& f) {
  const Ranked& first = f.national.front();
  std::string headline = "**" + first.name + " loses the most customers**: " +
                         std::to_string(first.businesses) + " of the " + std::to_string(f.b) +
                         " businesses we read (" + pct_of(first.businesses, f.b) +
                         "%) have a bad review for it.";
  // Without a single rated review there are no shares, and the headline ends after its first
  // sentence.
  if (!f.shares.empty())
    headline += " " + f.shares[0].trade + " has the highest share of bad reviews (" +
                std::to_string(f.shares[0].percent) + "%).";
  std::vector<std::string> lines = {
      "# Why customers leave",
      headline,
      "::: A bad review is 3 stars or less. " + f.scope + ".",
      "",
      "## Complaints that lose customers, % of all businesses",
      "",
      national_bars(f),
      "",
      "## What this means for a maker",
      "",
      "- Fix the top complaint first: it reaches the most businesses.",
      "",
      "## Share of bad reviews by trade",
      "",
      "| Trade | Bad reviews | Reviews | % bad |",
      "|---|---|---|---|"};
  std::vector<TextRow> rows;
  for (const Share& s : f.shares) {
    lines.push_back("| " + s.trade + " | " + std::to_string(s.bad) + " | " + std::to_string(s.reviews) +
                    " | " + std::to_string(s.percent) + "% |");
    rows.push_back({s.trade, std::to_string(s.percent), std::to_string(s.bad), std::to_string(s.reviews)});
  }
  return {{"Why customers leave.md", join_lines(lines)},
          {"Why customers leave.csv", csv_table({"trade", "bad_review_pct", "bad_reviews", "reviews"}, rows)}};
}

// Sums the ratings for one side of the website comparison. Three businesses rated 4, 5 and not at
// all give businesses 3, rated 2 and an average of "4.50".
struct RatingGroup {
  std::size_t businesses = 0;
  double sum = 0;
  std::size_t rated = 0;
  // Divides by the rated businesses only, and gives "0.00" when there are none.
  std::string average() const { return two_decimals(rated ? sum / static_cast<double>(rated) : 0.0); }
};

// Counts praise in the five-star texts and compares average ratings with and without an own
// website. The percentages have five-star reviews as their base, unlike the other two reports,
// which measure complaints against businesses.
ReportFiles why_customers_choose(const Pooled& p, const Figures& f) {
  std::vector<Ranked> praise;
  for (std::size_t k = 0; k < kPraiseKinds.size(); ++k) {
    // Each text counts at most once per praise kind but can count under several kinds.
    const auto texts = std::count_if(p.five_star_texts.begin(), p.five_star_texts.end(),
                                     [k](const std::string& t) { return has_praise(k, t); });
    // Ranked is reused here: its businesses member holds a number of reviews.
    praise.push_back({std::string(kPraiseKinds[k].name), static_cast<std::size_t>(texts)});
  }
  std::stable_sort(praise.begin(), praise.end(),
                   [](const Ranked& a, const Ranked& b) { return a.businesses > b.businesses; });
  const std::size_t five = p.five_star_texts.size();
  // Keeps the base at 1 or more for the percentages; the text still reports the true count, which
  // can be 0.
  const std::size_t whole = std::max<std::size_t>(five, 1);
  RatingGroup own, other;
  for (const auto& [key, info] : p.businesses) {
    // The second group takes every business has_own_website turns down, so one with only a
    // Facebook, Instagram or Yelp page lands there too.
    RatingGroup& g = info.own_website ? own : other;
    ++g.businesses;
    if (info.rating) {
      g.sum += *info.rating;
      ++g.rated;
    }
  }
  std::vector<std::pair<std::string, long>> bars;
  std::vector<TextRow> rows;
  for (const Ranked& r : praise) {
    bars.emplace_back(r.name, percent(r.businesses, whole));
    rows.push_back({r.name, std::to_string(r.businesses), pct_of(r.businesses, whole)});
  }
  // The headline names the first three praise kinds by index, so kPraiseKinds must hold at least
  // three.
  const std::vector<std::string> lines = {
      "# Why customers choose",
      "**Promise what happy customers praise: " + praise[0].name + ", " + praise[1].name + " and " +
          praise[2].name + ".** Those words appear in " + pct_of(praise[0].businesses, whole) + "%, " +
          pct_of(praise[1].businesses, whole) + "% and " + pct_of(praise[2].businesses, whole) +
          "% of the " + std::to_string(five) + " five-star reviews we read.",
      "::: " + std::to_string(five) + " five-star Google reviews. " + f.scope + ".",
      "",
      "## What five-star reviews praise, % of five-star reviews",
      "",
      bars_line(bars),
      "",
      "## What this means for a maker",
      "",
      "- Put the top three on the first screen of the product and the ad: that is what customers "
      "already reward.",
      "",
      "## Average rating, by what a business has",
      "",
      "| | Businesses | Average rating |",
      "|---|---|---|",
      "| Own website | " + std::to_string(own.businesses) + " | " + own.average() + " |",
      "| No website | " + std::to_string(other.businesses) + " | " + other.average() + " |"};
  return {{"Why customers choose.md", join_lines(lines)},
          {"Why customers choose.csv", csv_table({"praise", "five_star_reviews", "pct"}, rows)}};
}

}  // namespace

ReportFiles ready_answers(const Store& store) {
  const std::vector<RawPull> pulls = store.raw_pulls();
  // Stops before any report is built, so no files full of zeros come out when there is no pull.
  if (pulls.empty()) return {};
  const Pooled p = pool(pulls);
  // Must follow pool, and p must outlive f, which points into it.
  const Figures f = figures(p, store.today());
  ReportFiles files = top_complaints(p, f);
  for (auto& file : why_customers_leave(f)) files.push_back(std::move(file));
  for (auto& file : why_customers_choose(p, f)) files.push_back(std::move(file));
  return files;
}

}  // namespace vt::reviews
