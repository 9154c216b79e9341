// Data-set archives: Zenodo, Harvard Dataverse and Hugging Face datasets.
#include "common/text.hpp"
#include "track/search_sources.hpp"
#include "track/service_request.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr double kDatasetSeconds = 25;
// Limits the files listed per record; a record with 30 files shows its first 12.
constexpr std::size_t kMaxFiles = 12;

// The fields every data set shares; `files` and `license` follow the ten common ones.
Json dataset_item(std::string url, const std::string& title, const std::string& date,
                  const std::string& description, const std::string& source, Json files,
                  std::string license) {
  // Titles, dates and descriptions are cut here, so the three archives share the same limits and
  // callers pass full text. Dates keep ten characters, the day of an ISO timestamp.
  ItemFields f;
  f.url = std::move(url);
  f.title = cut(title, 200);
  f.kind = "dataset";
  f.date = cut(date, 10);
  f.source = source;
  f.abstract = cut(description, 6000);
  Json item = result_item(f);
  // Set after result_item has built the object, since ItemFields isn't given these two here.
  item["files"] = std::move(files);
  item["license"] = std::move(license);
  return item;
}

}  // namespace

// Zenodo nests its results as "hits" inside "hits". A missing or differently shaped level gives an
// empty list, and a record lacking some field is still listed.
Items zenodo_items(const Json& answer) {
  Items items;
  const Json& hits = member(member(answer, "hits"), "hits");
  if (!hits.is_array()) return items;
  for (const Json& hit : hits) {
    const Json& meta = member(hit, "metadata");
    std::string url = field_text(member(hit, "links"), "html");
    // Without a link of its own, the record's page address is built from its id.
    if (url.empty()) url = settings().bases.zenodo + "/records/" + field_text(hit, "id");
    // Starts as an empty array so that a record without files still carries a list, as in the
    // other archives' items.
    Json files = Json::array();
    if (const Json& listed = member(hit, "files"); listed.is_array()) {
      for (const Json& file : listed) {
        // Stops before adding, so the list holds at most kMaxFiles entries.
        if (files.size() == kMaxFiles) break;
        files.push_back({{"name", field_text(file, "key")},
                         {"url", field_text(member(file, "links"), "self")},
                         {"bytes", whole_number(member(file, "size"))}});
      }
    }
    // Tags are stripped before dataset_item cuts the description, so markup doesn't use up the
    // 6000 characters.
    items.push_back(dataset_item(std::move(url), field_text(meta, "title"),
                                 field_text(meta, "publication_date"),
                                 strip_tags(field_text(meta, "description"), " "), "Zenodo",
                                 std::move(files), field_text(member(meta, "license"), "id")));
  }
  return items;
}

// Results sit in "items" inside "data". File lists and licences are not read from this answer, so
// both stay empty.
Items dataverse_items(const Json& answer) {
  Items items;
  const Json& found = member(member(answer, "data"), "items");
  if (!found.is_array()) return items;
  for (const Json& entry : found)
    items.push_back(dataset_item(field_text(entry, "url"), field_text(entry, "name"),
                                 field_text(entry, "published_at"), field_text(entry, "description"),
                                 "Harvard Dataverse", Json::array(), ""));
  return items;
}

Items hfdata_items(const Json& answer) {
  Items items;
  if (!answer.is_array()) return items;
  for (const Json& entry : answer) {
    const std::string id = field_text(entry, "id");
    // Gated sets are skipped, and so are entries without an id, for which no address could be
    // built.
    if (id.empty() || is_truthy(member(entry, "gated"))) continue;
    // Keeps what follows the last slash, or the whole id when there is none. With the loop below,
    // "org/some_data-set" is shown as "some data set"; the address still uses the unchanged id.
    std::string title = id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
    for (char& c : title)
      if (c == '-' || c == '_') c = ' ';
    items.push_back(dataset_item(settings().bases.huggingface + "/datasets/" + id, title,
                                 field_text(entry, "lastModified"),
                                 text::trim(field_text(entry, "description")), "Hugging Face",
                                 Json::array(), ""));
  }
  return items;
}

// Builds the search address and passes zenodo_items along to turn the answer into items. The two
// searches below work the same way, each with its service's own name for the result count: "size",
// "per_page" or "limit".
Items zenodo(const std::string& topic, int count) {
  const std::string url = service_url(settings().bases.zenodo, "/api/records",
                                      {{"q", topic},
                                       {"type", "dataset"},
                                       {"size", std::to_string(count)},
                                       {"sort", "bestmatch"}});
  return service_items(url, kDatasetSeconds, zenodo_items);
}

// No sort is sent, so the order is the service's default.
Items dataverse(const std::string& topic, int count) {
  const std::string url = service_url(settings().bases.dataverse, "/api/search",
                                      {{"q", topic},
                                       {"type", "dataset"},
                                       {"per_page", std::to_string(count)}});
  return service_items(url, kDatasetSeconds, dataverse_items);
}

Items hfdata(const std::string& topic, int count) {
  // Sorted by downloads, so when more sets match than `count`, the most downloaded are the ones
  // asked for.
  const std::string url = service_url(settings().bases.huggingface, "/api/datasets",
                                      {{"search", topic},
                                       {"limit", std::to_string(count)},
                                       {"sort", "downloads"},
                                       {"full", "false"}});
  return service_items(url, kDatasetSeconds, hfdata_items);
}

}  // namespace vt::track
