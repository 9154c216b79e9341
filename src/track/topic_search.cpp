/*
 * Answers a topic search by asking the services of the chosen mode in parallel and interleaving
 * their lists without duplicates. track_search checks the topic and the hourly limit first, so a
 * refused request reaches no service. The merged items are then stored whole under a random id,
 * while the page gets that id and a lighter copy of them. A later preview uses the id to find the
 * full items again.
 */
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "track/topic_search.hpp"

#include <algorithm>
#include <future>
#include <set>
#include <utility>

#include "common/wall_clock.hpp"
#include "track/hourly_limit.hpp"
#include "track/stage_folder.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr std::size_t kTopicChars = 200;
constexpr std::size_t kRepoAbstractChars = 200;
constexpr const char* kTopicHint = "Type a topic, like: effects of carbon taxes on emissions";
constexpr const char* kTooManySearches =
    "That's a lot of searches for one hour. Try again a little later.";
constexpr const char* kNothingFound = "Nothing found. Try fewer or different words.";

using Source = Items (*)(const std::string&, int);

struct Asked {
  Source source;
  int count;
};

// The services of each mode, in merge order.
std::vector<Asked> sources_for(const std::string& mode) {
  // The order within a list matters: when two services return the same work at the same position,
  // merge_results keeps the one from the service listed first.
  if (mode == "all")
    return {{openalex, 25}, {arxiv, 10}, {github, 25}, {hn, 20},
            {lemmy, 15},    {zenodo, 15}, {hfdata, 12}};
  if (mode == "niche") return {{hn, 20}, {lemmy, 15}, {openalex, 8}};
  if (mode == "datasets") return {{zenodo, 15}, {dataverse, 15}, {hfdata, 12}};
  if (mode == "code") return {{github, 25}, {hfspaces, 10}};
  // Any other mode, an empty one included, gets the scholarly services.
  return {{openalex, 25}, {europepmc, 15}, {arxiv, 10}};
}

// Every service at once, each on a thread of its own; a service that fails gives nothing.
std::vector<Items> ask_all(const std::vector<Asked>& asked, const std::string& topic) {
  std::vector<std::future<Items>> pending;
  for (const Asked& a : asked)
    pending.push_back(std::async(std::launch::async, [a, &topic] {
      // Without this catch the exception would come out of get() below and lose the other
      // services' results too.
      try {
        return a.source(topic, a.count);
      } catch (const std::exception&) {
        return Items{};
      }
    }));
  std::vector<Items> lists;
  // Results are collected in the order asked, not the order of arrival, which keeps the merge
  // order stable. The whole wait is about that of the slowest service.
  for (auto& p : pending) lists.push_back(p.get());
  return lists;
}

// The item as the page sees it: no abstract (a repository keeps the start of its description)
// and whether a free PDF is known.
Json public_item(const Json& item) {
  Json out = Json::object();
  for (const auto& [key, value] : item.items()) {
    if (key != "abstract") {
      // For a kind other than "repo" the abstract matches neither branch and is left out.
      out[key] = value;
    } else if (field_text(item, "kind") == "repo") {
      out[key] = utf8::first_chars(text_of(value), kRepoAbstractChars);
    }
  }
  out["free_pdf"] = !field_text(item, "pdf").empty();
  return out;
}

Json kind_counts(const Items& items) {
  Json counts = {{"paper", 0}, {"article", 0}, {"dataset", 0}, {"repo", 0}, {"pdf", 0}, {"page", 0}};
  for (const Json& item : items) {
    const std::string kind = field_text(item, "kind");
    // A kind outside the table is not counted, so the counts can add up to less than the number of
    // items.
    if (counts.contains(kind)) counts[kind] = counts[kind].get<int>() + 1;
  }
  return counts;
}

ViewAnswer refusal(int status, const char* message) {
  return {status, Json{{"ok", false}, {"error", message}}};
}

}  // namespace

std::string normalise_topic(std::string_view query) {
  // White space is collapsed before the cut, so runs of spaces do not use up the 200 characters.
  return utf8::first_chars(collapse_space(query), kTopicChars);
}

std::string merge_key(const Json& item) {
  if (std::string doi = field_text(item, "doi"); !doi.empty()) return doi;
  std::string key;
  // "Carbon Taxes: A Review" and "carbon taxes - a review" both give "carbontaxesareview" and so
  // count as one result.
  for (char c : vt::text::ascii_lower(field_text(item, "title")))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
  key = key.substr(0, 80);
  // A title without any of those characters (another script, say) is told apart by its address.
  return key.empty() ? field_text(item, "url") : key;
}

Items merge_results(const std::vector<Items>& lists) {
  Items merged;
  std::set<std::string> seen;
  std::size_t longest = 0;
  for (const Items& list : lists) longest = std::max(longest, list.size());
  // Lists {a1, a2, a3} and {b1} merge as a1, b1, a2, a3, so a long list cannot push another
  // service's best result to the end.
  for (std::size_t position = 0; position < longest; ++position) {
    for (const Items& list : lists) {
      if (position >= list.size()) continue;
      const Json& item = list[position];
      if (field_text(item, "url").empty() || field_text(item, "title").empty()) continue;
      // insert reports false for a key already seen, which drops the later item.
      if (seen.insert(merge_key(item)).second) merged.push_back(item);
    }
  }
  return merged;
}

void sort_code_results(Items& items) {
  std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
    const bool a_github = field_text(a, "source") == "GitHub";
    const bool b_github = field_text(b, "source") == "GitHub";
    // The source decides before the number: a GitHub item with 3 comes before another source's
    // item with 900. Ties keep their merge order.
    if (a_github != b_github) return a_github;
    return whole_number(member(a, "cites")) > whole_number(member(b, "cites"));
  });
}

ViewAnswer track_search(const Json& body) {
  const std::string topic = normalise_topic(field_text(body, "query"));
  // The first character is as long as the whole topic only when there is at most one. Comparing
  // this way counts characters, not bytes, so a lone "é" of two bytes is refused as well.
  if (utf8::first_chars(topic, 1).size() == topic.size()) return refusal(400, kTopicHint);  // under 2 characters
  if (!search_rate_ok(kAccount)) return refusal(429, kTooManySearches);

  const std::string mode = field_text(body, "mode");
  Items items = merge_results(ask_all(sources_for(mode), topic));
  if (mode == "code") sort_code_results(items);
  // An empty result ends here, before an id is made or a stage file written.
  if (items.empty()) return refusal(200, kNothingFound);

  const std::string id = random_id("q", 12);
  Json full = Json::array();
  Json shown = Json::array();
  for (const Json& item : items) {
    // The stored copy keeps the abstracts, because the preview falls back on them when a page or
    // PDF cannot be fetched.
    full.push_back(item);
    shown.push_back(public_item(item));
  }
  write_stage_file(stage_dir(kAccount), id,
                   Json{{"account", kAccount},
                        {"query", topic},
                        {"items", std::move(full)},
                        {"at", wall_clock::now_seconds()}});
  return {200, Json{{"ok", true},
                    {"search", id},
                    {"host", "\"" + topic + "\""},
                    {"query", topic},
                    {"items", std::move(shown)},
                    {"counts", kind_counts(items)}}};
}

}  // namespace vt::track
