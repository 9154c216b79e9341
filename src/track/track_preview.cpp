/*
 * Fetches the chosen items in parallel, stores their full texts in one stage file and answers with
 * short previews and that file's id. When the request names an earlier search, track_preview loads
 * its stored results first, and stage_item uses them to choose how each item is obtained; an
 * address without such a result is fetched as the request describes it. A failing item stays in
 * the list with its error, so one bad address does not spoil the rest. The worker threads share
 * the folder and the known results, and write only to their own result slots.
 */
#include "track/track_preview.hpp"

#include <atomic>
#include <cctype>
#include <map>
#include <thread>
#include <vector>

#include "common/json_io.hpp"
#include "common/utf8.hpp"
#include "common/wall_clock.hpp"
#include "track/hourly_limit.hpp"
#include "track/item_sheets.hpp"
#include "track/preview_text.hpp"
#include "track/search_sources.hpp"
#include "track/stage_folder.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPickOne = "Pick at least one item.";
constexpr const char* kTooManyPreviews =
    "That's a lot of collecting for one hour. Try again a little later.";
constexpr const char* kNoAbstract = "No abstract or free PDF";
constexpr std::size_t kFetchThreads = 8;
constexpr std::size_t kBaseChars = 300;

Json requested_items(const Json& body) {
  Json items = Json::array();
  const Json& listed = member(body, "items");
  if (!listed.is_array()) return items;
  for (const Json& item : listed) {
    // Entries without a text address are passed over and do not count toward the limit.
    if (item.is_object() && item.contains("url") && item["url"].is_string()) items.push_back(item);
    if (items.size() == kMaxItems) break;
  }
  return items;
}

// The full results of the named search stage, by address; none when it is missing, unreadable,
// pruned or another account's.
std::map<std::string, Json> known_results(const fs::path& folder, const std::string& search) {
  std::map<std::string, Json> known;
  const std::string id = clean_stage_id(search);
  // An id with nothing usable in it would otherwise lead to a file named just ".json".
  if (id.empty()) return known;
  const std::optional<Json> stage = read_stage_file(folder, id);
  // The account stored inside the file is compared as well, so a stage written for another account
  // gives no results.
  if (!stage || field_text(*stage, "account") != kAccount) return known;
  const Json& items = member(*stage, "items");
  if (!items.is_array()) return known;
  // When two stored items have the same address, the later one replaces the earlier.
  for (const Json& item : items)
    if (item.is_object()) known[field_text(item, "url")] = item;
  return known;
}

// `kind` is passed in because it tells what was really staged: a paper may end up as "pdf" or
// "abstract".
Json base_item(const Json& result, const char* kind) {
  return Json{{"url", field_text(result, "url")},
              {"title", field_text(result, "title")},
              {"kind", kind},
              {"date", field_text(result, "date")}};
}

Json with_text(Json item, std::string text) {
  item["ok"] = true;
  item["text"] = std::move(text);
  return item;
}

Json staged_article(const Json& r, const fs::path& folder, const PageReader& read_page) {
  // The page itself is tried first, then the abstract under its title. When both fail, the failed
  // fetch is returned so that its error reaches the preview, with the title filled in from the
  // search if needed.
  Json fetched = fetch_item(base_item(r, "article"), folder, read_page);
  if (is_flag_set(fetched, "ok")) return fetched;
  const std::string abstract = field_text(r, "abstract");
  if (!abstract.empty())
    return with_text(base_item(r, "article"), field_text(r, "title") + "\n\n" + abstract);
  if (field_text(fetched, "title").empty()) fetched["title"] = field_text(r, "title");
  return fetched;
}

Json staged_paper(const Json& r, const fs::path& folder, const PageReader& read_page) {
  // A paper tries its PDF, then a sheet made from its abstract. With neither it becomes a failed
  // item, and a failed PDF download shows the general message rather than its own error.
  if (const std::string pdf = field_text(r, "pdf"); !pdf.empty()) {
    Json asked = base_item(r, "pdf");
    asked["url"] = pdf;
    Json fetched = fetch_item(asked, folder, read_page);
    if (is_flag_set(fetched, "ok")) {
      // The fetch ran under the PDF's address, so the result's own address is put back: the page
      // knows the item by it. The PDF's address is kept beside it.
      fetched["url"] = field_text(r, "url");
      fetched["pdf_url"] = pdf;
      fetched["title"] = field_text(r, "title");
      fetched["meta"] = field_text(r, "authors");
      return fetched;
    }
  }
  if (!field_text(r, "abstract").empty()) return with_text(base_item(r, "abstract"), abstract_sheet(r));
  return Json{{"url", field_text(r, "url")},
              {"title", field_text(r, "title")},
              {"kind", "paper"},
              {"ok", false},
              {"error", kNoAbstract}};
}

// Runs `work` for every index on up to kFetchThreads threads; results keep their index.
std::vector<Json> on_pool(std::size_t count, const std::function<Json(std::size_t)>& work) {
  // All slots exist before the threads start and each index is written by one thread, so the
  // results need no lock.
  std::vector<Json> results(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  const std::size_t thread_count = std::min(kFetchThreads, count);
  for (std::size_t t = 0; t < thread_count; ++t)
    threads.emplace_back([&] {
      // next++ is atomic and hands each index out once, so a thread that finishes early takes the
      // next item instead of waiting on a slow one. An exception leaving a thread would end the
      // program, so `work` has to catch its own, as stage_item does for std::exception.
      for (std::size_t i = next++; i < count; i = next++) results[i] = work(i);
    });
  // The threads use local variables by reference, so all must be joined before returning.
  for (std::thread& thread : threads) thread.join();
  return results;
}

ViewAnswer refusal(int status, const char* message) {
  return {status, Json{{"ok", false}, {"error", message}}};
}

}  // namespace

bool preview_rate_ok(std::string_view account) {
  // stage_dir creates the folder before the count is written. Its sweep may remove a rate.json
  // unchanged for a day, which loses nothing for a limit of one hour.
  return count_use(stage_dir(account) / "rate.json", kPreviewsPerHour, wall_clock::now_seconds());
}

Json stage_item(const Json& requested, const Json& known, const fs::path& folder,
                const PageReader& read_page) {
  try {
    // With a stored result its kind decides and the kind in the request is ignored. Kinds not
    // named here, "paper" among them, are handled as papers.
    if (known.is_object()) {
      const std::string kind = field_text(known, "kind");
      if (kind == "article") return staged_article(known, folder, read_page);
      if (kind == "repo") return with_text(base_item(known, "repo"), repo_sheet(known, readme(known)));
      if (kind == "dataset") return with_text(base_item(known, "dataset"), dataset_sheet(known));
      return staged_paper(known, folder, read_page);
    }
    std::string kind = field_text(requested, "kind");
    // These values come straight from the request, so they are cut to size: a date
    // "2024-05-17T08:30" becomes "2024-05-17".
    return fetch_item(Json{{"url", field_text(requested, "url")},
                           {"title", utf8::first_chars(field_text(requested, "title"), 200)},
                           {"kind", kind.empty() ? "page" : kind},
                           {"date", utf8::first_chars(field_text(requested, "date"), 10)}},
                      folder, read_page);
  } catch (const std::exception& e) {  // a sheet's README fetch, say
    return Json{{"url", field_text(requested, "url")},
                {"title", field_text(requested, "title")},
                {"kind", field_text(requested, "kind")},
                {"ok", false},
                {"error", utf8::first_chars(utf8::repair(e.what()), 120)}};
  }
}

Json preview_of(const Json& staged) {
  const std::string text = field_text(staged, "text");
  std::string title = field_text(staged, "title");
  if (title.empty()) title = field_text(staged, "url");
  // A staged item may carry its own byte count; without one, as for sheets and abstracts, the
  // length of the text in bytes is used.
  const Json& bytes = member(staged, "bytes");
  return Json{{"url", field_text(staged, "url")},
              {"title", title},
              {"kind", field_text(staged, "kind")},
              {"date", field_text(staged, "date")},
              {"ok", is_flag_set(staged, "ok")},
              {"error", field_text(staged, "error")},
              {"words", word_count(text)},
              {"bytes", bytes.is_number() ? whole_number(bytes) : static_cast<long long>(text.size())},
              {"snippet", snippet(text)}};
}

ViewAnswer track_preview(const Json& body, const PageReader& read_page) {
  const Json items = requested_items(body);
  // An empty choice is refused before the limit is touched, so it does not use up one of the
  // hour's previews.
  if (items.empty()) return refusal(400, kPickOne);
  if (!preview_rate_ok(kAccount)) return refusal(429, kTooManyPreviews);

  const fs::path folder = stage_dir(kAccount);
  const std::map<std::string, Json> known = known_results(folder, field_text(body, "search"));
  const std::vector<Json> staged = on_pool(items.size(), [&](std::size_t i) {
    const auto found = known.find(field_text(items[i], "url"));
    // A null value tells stage_item that no search result is known for this address.
    return stage_item(items[i], found == known.end() ? Json() : found->second, folder, read_page);
  });

  // A site discovery sends its address and a topic search its query; the address wins when both
  // are present.
  std::string base = field_text(body, "url");
  if (base.empty()) base = field_text(body, "query");
  const std::string id = random_id("s", 12);
  Json staged_items = Json::array();
  Json previews = Json::array();
  std::size_t text_chars = 0;
  for (const Json& item : staged) {
    staged_items.push_back(item);
    previews.push_back(preview_of(item));
    // Failed items add nothing to the report estimate.
    if (is_flag_set(item, "ok")) text_chars += utf8::count_chars(field_text(item, "text"));
  }
  // The file is written before the answer is made, so the id handed out already refers to a stored
  // stage.
  write_stage_file(folder, id,
                   Json{{"account", kAccount},
                        {"base", utf8::first_chars(base, kBaseChars)},
                        {"items", std::move(staged_items)},
                        {"at", wall_clock::now_seconds()}});
  return {200, Json{{"ok", true},
                    {"stage", id},
                    {"items", std::move(previews)},
                    {"report_tokens", report_estimate(text_chars)}}};
}

}  // namespace vt::track
