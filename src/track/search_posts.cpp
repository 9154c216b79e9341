// Discussion sites: Hacker News and one Lemmy instance.
#include "common/utf8.hpp"
#include "track/search_sources.hpp"
#include "track/service_request.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr double kPostSeconds = 20;

}  // namespace

// Maps each hit to an article whose `cites` carries the story's points. Hits without a title are
// left out, and an answer without a `hits` array gives an empty list.
Items hn_items(const Json& answer) {
  Items items;
  const Json& hits = member(answer, "hits");
  if (!hits.is_array()) return items;
  for (const Json& hit : hits) {
    const std::string title = field_text(hit, "title");
    if (title.empty()) continue;
    ItemFields f;
    f.url = field_text(hit, "url");
    // Text posts have no outside address, so the item falls back to its own discussion page, built
    // from the objectID.
    if (f.url.empty())
      f.url = settings().bases.hn_items + "/item?id=" + field_text(hit, "objectID");
    f.title = utf8::first_chars(title, 200);
    f.kind = "article";
    // Ten characters keep the day of the timestamp: "2024-05-01T08:00:00Z" gives "2024-05-01".
    f.date = utf8::first_chars(field_text(hit, "created_at"), 10);
    f.source = "Hacker News";
    f.cites = whole_number(member(hit, "points"));
    items.push_back(result_item(f));
  }
  return items;
}

// Each entry wraps the post in an object of its own, so the fields are read one level down, from
// `post`. Unlike hn_items, this keeps posts without a title, and `cites` stays 0.
Items lemmy_items(const Json& answer) {
  Items items;
  const Json& posts = member(answer, "posts");
  if (!posts.is_array()) return items;
  for (const Json& entry : posts) {
    const Json& post = member(entry, "post");
    ItemFields f;
    // The post's ActivityPub id, which is its address on the instance it came from and may differ
    // from the instance searched.
    f.url = field_text(post, "ap_id");
    f.title = utf8::first_chars(field_text(post, "name"), 200);
    f.kind = "article";
    f.date = utf8::first_chars(field_text(post, "published"), 10);
    f.source = "Lemmy";
    f.abstract = utf8::first_chars(field_text(post, "body"), 6000);
    items.push_back(result_item(f));
  }
  return items;
}

Items hn(const std::string& topic, int count) {
  // The "story" tag keeps comments out of the hits; hn_items would drop those without a title.
  const std::string url = service_url(settings().bases.hn, "/api/v1/search",
                                      {{"query", topic},
                                       {"tags", "story"},
                                       {"hitsPerPage", std::to_string(count)}});
  return service_items(url, kPostSeconds, hn_items);
}

Items lemmy(const std::string& topic, int count) {
  const std::string url = service_url(settings().bases.lemmy, "/api/v3/search",
                                      {{"q", topic},
                                       {"type_", "Posts"},
                                       {"sort", "TopYear"},
                                       {"limit", std::to_string(count)}});
  return service_items(url, kPostSeconds, lemmy_items);
}

}  // namespace vt::track
