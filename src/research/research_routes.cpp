/*
 * Answers the page's requests about the research library: the cached index, a redirect to the
 * vendor, a filtered feed, and saving chosen documents into the user's folder. The feed fetches
 * the index anew on each request instead of using research_index(), so it has no stale or offline
 * answer and throws when the fetch fails. Saving works through the ids one after another, turns
 * each into a clean file name and leaves out those that fail. The scan cache is reset after the
 * last write.
 */
#include "research/research_routes.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/crypto.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "http/response.hpp"
#include "research/research_index.hpp"
#include "workspace/environment.hpp"
#include "workspace/name_claim.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::server::research_routes {
namespace {

constexpr double kFeedFetchSeconds = 30;
constexpr double kSaveFetchSeconds = 60;
constexpr std::size_t kFeedItems = 30;
constexpr std::size_t kSaveIds = 30;

// Letters and digits of any script, as the C library's UTF-8 character tables know them.
bool is_letter_or_digit(char32_t cp) {
  // OR-ing 0x20 folds ASCII capitals onto small letters: 'A' (0x41) becomes 'a' (0x61), while '@'
  // (0x40) becomes 0x60 and is still refused.
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  // The locale is created once and kept for the life of the process. Where the system lacks it the
  // handle is null, and every non-ASCII character then counts as neither letter nor digit.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8 && iswalnum_l(static_cast<wint_t>(cp), utf8);
}

// Null gives an empty text instead of "null", and other non-strings give their JSON form, so the
// number 2024 becomes "2024".
std::string as_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return json_io::encode_answer(value);
}

// An empty list matches nothing, but an empty prefix matches every text. The comparison is by
// characters, not by path segments.
bool begins_with_any(const std::string& text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& p) { return text.rfind(p, 0) == 0; });
}

// The date a feed entry sorts by: `updated`, else `added`.
std::string feed_date(const Json& entry) {
  // A null `updated` falls through to `added`, but an empty string is taken as it is.
  if (auto u = entry.find("updated"); u != entry.end() && !u->is_null()) return as_text(*u);
  if (auto a = entry.find("added"); a != entry.end()) return as_text(*a);
  return "";
}

// Searching for a part of the value lets parameters pass: "text/html; charset=utf-8" gives
// ".html". A missing header arrives here as an empty string and gives ".md".
std::string extension_for(const std::string& content_type) {
  if (content_type.find("pdf") != std::string::npos) return ".pdf";
  if (content_type.find("html") != std::string::npos) return ".html";
  return ".md";
}

// The name the document was stored under, or nothing when it could not be fetched or written.
std::optional<std::string> save_one(const std::string& id, const std::filesystem::path& folder) {
  try {
    const http::Response r = http::get(env().remote + "/qvl/public/research/doc/" +
                                           url::percent_encode(id, "") + "/raw",
                                       kSaveFetchSeconds);
    if (!r.ok()) return std::nullopt;
    const std::string name = saved_file_stem(id) + extension_for(r.header("Content-Type").value_or(""));
    // The folder may hold the user's own file of that name (two ids may also clean to one
    // stem): a saved item never replaces anything, it takes the next free name.
    return name_claim::write_to_free_name(folder, name_claim::numbered_before_extension(name), r.body)
        .filename()
        .string();
  } catch (const std::exception&) {
    return std::nullopt;  // one document that cannot be fetched or written is left out
  }
}

}  // namespace

std::string clean_folder_name(const std::string& name) {
  // Control characters count as unusable too: a NUL would cut the path short.
  const auto unusable = [](char c) {
    return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) < 0x20;
  };
  // Each run of unusable characters becomes one space, so "a/:b" turns into "a b".
  std::string replaced;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!unusable(name[i])) {
      replaced += name[i];
      continue;
    }
    replaced += ' ';
    while (i + 1 < name.size() && unusable(name[i + 1])) ++i;
  }
  // A name of only dots and spaces, such as "..", is trimmed to nothing and becomes "Research";
  // kept as it was, it would point at the parent of the user's folder.
  const std::string_view kept = text::trim_chars(replaced, " .");
  if (kept.empty()) return "Research";
  return utf8::first_chars(kept, 60);
}

std::string saved_file_stem(const std::string& id) {
  std::string stem;
  // An id that is not valid UTF-8 is treated as having no usable characters and so gets the hashed
  // name below.
  const std::string text = utf8::is_valid(id) ? id : std::string();
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, length, valid] = utf8::decode_at(text, i);
    // Dots and separators are dropped, so "q1.2024/report" becomes "q12024report": the stem cannot
    // leave the folder, and the only dot before the extension is the one added with it.
    if (cp == '_' || cp == '-' || is_letter_or_digit(cp)) stem.append(text, i, length);
    i += length;
  }
  // The hash is taken over the original id, so ids made only of dropped characters still get
  // different names, and the same id gets the same stem each time.
  if (stem.empty()) stem = "research-" + crypto::sha1_hex(id).substr(0, 12);
  return stem;
}

Result get_public_research(Request&, Responder&) { return Answer::of(200, research_index()); }

Result get_research_page(Request& request, Responder& out) {
  // The reply is written through `out` here, so the function returns no answer of its own.
  // `no-store` keeps browsers from remembering the redirect, which matters when the vendor address
  // changes.
  out.begin(302, {{"Location", env().remote + request.target},
                  {"Content-Length", "0"},
                  {"Cache-Control", "no-store"}});
  return std::nullopt;
}

Result get_feed(Request& request, Responder&) {
  const std::string key = url::query_value(request.query, "k").value_or("");
  const http::Response r = http::get(env().remote + "/qvl/public/research?lite=1",
                                     kFeedFetchSeconds);
  if (!r.ok()) throw std::runtime_error("feed fetch: HTTP status " + std::to_string(r.status));
  auto index = json_io::parse(r.body);
  if (!index || !index->is_object()) throw std::runtime_error("feed fetch: the answer is no index");

  std::vector<std::string> prefixes;
  if (auto sections = index->find("sections"); sections != index->end() && sections->is_array()) {
    for (const auto& section : *sections) {
      // A section without a key yields null, which equals no string, so it is skipped even when
      // `k` is missing and the wanted key is empty.
      if (!section.is_object() || section.value("key", Json()) != key) continue;
      if (auto folders = section.find("folders"); folders != section.end() && folders->is_array())
        for (const auto& f : *folders)
          if (f.is_string()) prefixes.push_back(f.get<std::string>());
      // Only the first section with the wanted key counts; later ones with the same key are
      // ignored.
      break;
    }
  }
  std::vector<Json> items;
  // An unknown key leaves no prefixes, and the feed is then empty instead of listing every
  // document.
  if (auto docs = index->find("docs"); docs != index->end() && docs->is_array() && !prefixes.empty()) {
    for (const auto& d : *docs) {
      if (!d.is_object()) continue;
      const std::string folder = d.contains("folder") ? as_text(d["folder"]) : "";
      const std::string real = d.contains("real") ? as_text(d["real"]) : "";
      if (begins_with_any(folder, prefixes) || begins_with_any(real, prefixes)) items.push_back(d);
    }
  }
  // Dates are compared as text, newest first, which is right for year-first forms: "2025-03-10"
  // sorts before "2025-03-09". Entries without a date go last, and equal dates keep the order of
  // the index.
  std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
    return feed_date(a) > feed_date(b);
  });
  // The cut comes after the sort, so of 45 matches the newest 30 remain.
  if (items.size() > kFeedItems) items.resize(kFeedItems);
  return Answer::of(200, Json{{"items", items}});
}

Result post_feed_save(Request& request, Responder&) {
  const Json body = json_io::parse_or_throw(request.body());  // not JSON: the general failure answer
  if (!body.is_object()) throw std::runtime_error("feed save: the body is no object");
  std::string folder_name = "Research";
  if (auto f = body.find("folder"); f != body.end() && f->is_string() && !f->get<std::string>().empty())
    folder_name = f->get<std::string>();
  const std::string cleaned = clean_folder_name(folder_name);
  // The cleaned name holds no separator, so the folder is always a direct child of the user's
  // folder.
  const std::filesystem::path folder = env().my_folder / cleaned;
  std::filesystem::create_directories(folder);

  // The names the files were stored under, so that the page can say where each one went.
  Json names = Json::array();
  if (auto ids = body.find("ids"); ids != body.end() && ids->is_array()) {
    std::size_t taken = 0;
    for (const auto& id : *ids) {
      // The counter also covers entries that are not strings or fail to save: of 35 ids the last
      // five are never looked at.
      if (taken++ == kSaveIds) break;
      if (!id.is_string()) continue;
      if (auto name = save_one(id.get<std::string>(), folder)) names.push_back(*name);
    }
  }
  // Resetting after the writes matters, since a scan running during them could fill the cache
  // again without the new files.
  shared::reset_scan_cache();
  // The count is taken before `names` is moved into the answer. It can be lower than the number of
  // ids sent, because failed ones are left out.
  const std::size_t saved = names.size();
  return Answer::of(200, Json{{"ok", true}, {"saved", saved}, {"folder", cleaned}, {"names", std::move(names)}});
}

}  // namespace vt::server::research_routes
