/*
 * Turns a list of places and their reviews into one Markdown summary and three CSV tables. gather
 * walks the places once and fills a Gathered; summary and business_row only read from it, so it
 * has to be complete before either runs. Businesses are keyed by name, so places that share a name
 * add to the same counts, while review rows keep the id, links and city of their own place.
 * Complaint percentages are shares of businesses, whereas the worst list at the end ranks by
 * number of bad reviews.
 */
#include "reviews/area_report.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "common/text.hpp"
#include "reviews/complaint_tags.hpp"
#include "reviews/place_records.hpp"
#include "reviews/report_tally.hpp"
#include "reviews/reviews_tables.hpp"

namespace vt::reviews {
namespace {

constexpr const char* kSource = "Google reviews (Places API, 5 per business)";
// Heads both reviews.csv and complaints.csv. The order must match the row built in gather, since
// cells are matched to columns by position alone.
const TextRow kReviewColumns = {"business", "business_rating", "review_stars", "posted",
                                "review",   "complaint_types", "place_id",     "maps_url",
                                "website",  "city",            "trade",        "area",
                                "source",   "pulled"};
// The order must match the cells returned by business_row.
const TextRow kBusinessColumns = {"business", "rating",   "has_website",       "website",
                                  "maps_url", "reviews_on_google", "reviews_pulled",
                                  "low_reviews_pulled", "city", "place_id", "trade", "area"};

// One entry per distinct name; the two counters add up over every place of that name, while
// `place` stays the first one met.
struct Business {
  std::string name;
  Json place;  // the first place of that name
  std::size_t reviews = 0;
  std::size_t bad = 0;
};

// Everything the summary is written from, gathered in one pass over the places.
struct Gathered {
  std::vector<Business> businesses;  // in the order first met
  std::vector<TextRow> review_rows, complaint_rows;
  Tally kinds;                           // complaint kinds and "Other" → businesses
  std::set<std::string> with_bad_review;
  std::map<std::string, std::vector<Quote>> examples;  // kind → examples, in the order met
};

// Finds the entry by a linear search or appends a new one. The reference points into the vector,
// so the next append may invalidate it; gather therefore asks for it anew for each place and adds
// no business while using it.
Business& business_named(Gathered& g, const std::string& name, const Json& place) {
  for (Business& b : g.businesses)
    if (b.name == name) return b;
  g.businesses.push_back({name, place});
  return g.businesses.back();
}

Gathered gather(const Json& places, const std::string& trade, const std::string& area,
                const std::string& date) {
  Gathered g;
  // Anything but an array gives an empty result, from which the report is still built, with tables
  // that have no data rows.
  if (!places.is_array()) return g;
  for (const Json& place : places) {
    const std::string name = business_name(place);
    Business& business = business_named(g, name, place);
    for (const Json& review : reviews_of(place)) {
      const std::string text = review_text(review);
      const auto stars = review_stars(review);
      ++business.reviews;
      std::string kinds_text;
      if (is_bad(stars)) {
        ++business.bad;
        g.with_bad_review.insert(name);
        // Hits come in table order, so the tally and the "; " list of the row follow that order,
        // whatever the order in the review.
        const std::vector<KindHit> hits = find_kinds(text);
        std::vector<std::string> names;
        for (const KindHit& hit : hits) names.emplace_back(kComplaintKinds[hit.kind].name);
        // A bad review that matches no pattern is filed under the "Other" kind, so it still counts
        // for its business. It yields no quote, because the block below needs a hit.
        if (names.empty()) names.emplace_back(kOtherKind);
        for (const std::string& kind : names) {
          add_business(g.kinds, kind, name);
          kinds_text += (kinds_text.empty() ? "" : "; ") + kind;
        }
        if (!hits.empty()) {
          // The example goes to the kind that the review speaks of most (the earlier on a tie).
          const KindHit best = *std::max_element(hits.begin(), hits.end(),
              [](const KindHit& a, const KindHit& b) { return a.matches < b.matches; });
          // A review counts for all its kinds but is quoted under one. With 2, 3 and 3 matches the
          // second kind gets the quote, so a kind can rank high and still have no example.
          g.examples[std::string(kComplaintKinds[best.kind].name)].push_back(
              {best.matches, name, cell(review, "rating"),
               sentence_at(text, best.first_char, kAreaQuoteChars), trade});
        }
      }
      TextRow row = {name, cell(place, "rating"), cell(review, "rating"),
                     cell(review, "relativePublishTimeDescription"), text, kinds_text,
                     cell(place, "id"), cell(place, "googleMapsUri"), cell(place, "websiteUri"),
                     business_city(place), trade, area, kSource, date};
      // The copy for the complaints table has to be made before the row is moved into the reviews
      // table.
      if (is_bad(stars)) g.complaint_rows.push_back(row);
      g.review_rows.push_back(std::move(row));
    }
  }
  return g;
}

// Rating, links, city and Google's own review count come from the first place of the name; the
// pulled and low counts cover all its places.
TextRow business_row(const Business& b, const std::string& trade, const std::string& area) {
  const std::string website = cell(b.place, "websiteUri");
  return {b.name, cell(b.place, "rating"), has_website(website), website,
          cell(b.place, "googleMapsUri"), cell(b.place, "userRatingCount"),
          std::to_string(b.reviews), std::to_string(b.bad), business_city(b.place),
          cell(b.place, "id"), trade, area};
}

std::string summary(const Gathered& g, const std::string& trade, const std::string& area,
                    const std::string& date) {
  // The floor of 1 keeps the divisor of the percentages above zero when there are no businesses.
  const std::size_t n = std::max<std::size_t>(g.businesses.size(), 1);
  const auto pct = [n](std::size_t part) { return std::to_string(percent(part, n)); };
  const std::size_t bad = g.with_bad_review.size();
  // Any answer of has_website other than "yes" counts as having no site.
  const std::size_t no_site = std::count_if(g.businesses.begin(), g.businesses.end(),
      [](const Business& b) { return has_website(cell(b.place, "websiteUri")) != "yes"; });
  const std::size_t other = businesses_under(g.kinds, kOtherKind);
  // Below 50 businesses the summary makes no recommendation: 49 is thin, 50 is not.
  const bool thin = n < kThinBelow;

  std::vector<Ranked> ranking = ranked(g.kinds, kOtherKind);
  // Padded to three entries so that top[0] to top[2] can be read unchecked: with one kind found,
  // two "(none)" entries with 0 businesses follow. `ranking` stays unpadded, so the bars show real
  // kinds only.
  std::vector<Ranked> top = ranking;
  while (top.size() < 3) top.push_back({"(none)", 0});
  const auto lower = [](const std::string& s) { return text::ascii_lower(s); };
  const std::string trade_lower = lower(trade);

  std::vector<std::string> lines;
  lines.push_back("# " + trade + " complaints, " + area);
  if (thin) {
    lines.push_back(std::to_string(n) + " businesses is too few to rank complaints with confidence. " +
                    std::to_string(bad) + " of them (" + pct(bad) +
                    "%) have a bad review; pull more states for a firmer ranking.");
  } else {
    lines.push_back("**Build around " + lower(top[0].name) + ".** " +
                    std::to_string(top[0].businesses) + " of the " + std::to_string(n) + " " +
                    trade_lower + " we read (" + pct(top[0].businesses) +
                    "%) have a bad review for it. Then " + lower(top[1].name) + " (" +
                    pct(top[1].businesses) + "%) and " + lower(top[2].name) + " (" +
                    pct(top[2].businesses) + "%).");
  }
  lines.push_back("::: A bad review is 3 stars or less. Google gives 5 reviews per business, so "
                  "these are leads, not totals. Pulled " + date + " with your Google key.");
  lines.push_back("");
  // For a thin sample the label is the neutral "Top complaint" in place of the kind's name, though
  // the number is still that of the first kind.
  lines.push_back(":::kpi " + trade + " read=" + std::to_string(n) + " | With a bad review=" +
                  std::to_string(bad) + " (" + pct(bad) + "%) | " +
                  (thin ? std::string("Top complaint") : top[0].name) + "=" +
                  std::to_string(top[0].businesses) + " (" + pct(top[0].businesses) +
                  "%) | No website=" + std::to_string(no_site) + " (" + pct(no_site) + "%)");
  lines.push_back("");
  lines.push_back("## Businesses with each complaint, % of all " + std::to_string(n) + " read");
  lines.push_back("");
  std::vector<std::pair<std::string, long>> bars;
  // At most nine bars, taken from the front of the ranking.
  for (std::size_t i = 0; i < ranking.size() && i < 9; ++i)
    bars.emplace_back(ranking[i].name, percent(ranking[i].businesses, n));
  lines.push_back(bars_line(bars));
  lines.push_back("");
  if (other > 0)
    lines.push_back(std::to_string(other) + " businesses (" + pct(other) +
                    "%) have a bad review about something not in this list.");
  lines.push_back("");
  lines.push_back("## In their words");
  lines.push_back("");
  for (std::size_t i = 0; i < 3; ++i) {
    // Looked up by the name in its original case, as gather stored it. A padded "(none)" or a kind
    // without quotes is skipped, so this section may hold fewer than three quotes.
    auto it = g.examples.find(top[i].name);
    if (it == g.examples.end() || it->second.empty()) continue;
    lines.push_back(quote_line(top[i].name, best_first(it->second).front(), false));
    lines.push_back("");
  }
  lines.push_back("## What this means for a maker");
  lines.push_back("");
  lines.push_back("- A product that fixes **" + lower(top[0].name) + "** has " +
                  std::to_string(top[0].businesses) + " possible customers here; one that fixes **" +
                  lower(top[1].name) + "** has " + std::to_string(top[1].businesses) + ".");
  lines.push_back("- The " + std::to_string(no_site) +
                  " businesses with no website of their own are the simplest first customers.");
  lines.push_back("");
  lines.push_back("## Businesses with the most bad reviews");
  lines.push_back("");
  // Pointers are sorted instead of copies; they stay valid because `g` is const here and its
  // vector cannot grow.
  std::vector<const Business*> worst;
  for (const Business& b : g.businesses) worst.push_back(&b);
  // The stable sort leaves businesses with equal bad counts in the order they were first met, so
  // the same input gives the same list.
  std::stable_sort(worst.begin(), worst.end(),
                   [](const Business* a, const Business* b) { return a->bad > b->bad; });
  // The sort is descending, so the first zero ends the list: bad counts of 4, 2, 0, 0 print two
  // lines. Six lines is the most.
  for (std::size_t i = 0; i < worst.size() && i < 6 && worst[i]->bad > 0; ++i) {
    const Business& b = *worst[i];
    lines.push_back("- " + b.name + ": " + std::to_string(b.bad) + " of " +
                    std::to_string(b.reviews) + " reviews are bad, rating " +
                    cell(b.place, "rating") + ". [Google Maps](" + cell(b.place, "googleMapsUri") +
                    ")");
  }
  return join_lines(lines);
}

}  // namespace

// Gathers once and builds all four files from that result, so their numbers agree with one
// another.
ReportFiles build_report(const Json& places, const std::string& trade, const std::string& area,
                         const std::string& date) {
  const Gathered g = gather(places, trade, area, date);
  std::vector<TextRow> business_rows;
  for (const Business& b : g.businesses) business_rows.push_back(business_row(b, trade, area));
  return {
      {kSummaryFile, summary(g, trade, area, date)},
      {"complaints.csv", csv_table(kReviewColumns, g.complaint_rows)},
      {"reviews.csv", csv_table(kReviewColumns, g.review_rows)},
      {"businesses.csv", csv_table(kBusinessColumns, business_rows)},
  };
}

}  // namespace vt::reviews
