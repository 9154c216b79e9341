// Code hosts: GitHub repositories and Hugging Face Spaces, and their READMEs.
#include <algorithm>
#include <mutex>

#include "common/process.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "track/search_sources.hpp"
#include "track/service_request.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"

namespace vt::track {
namespace {

constexpr double kGithubSeconds = 25;
constexpr double kSpacesSeconds = 20;
constexpr double kReadmeSeconds = 20;
constexpr double kTokenToolSeconds = 15;
constexpr std::size_t kReadmeChars = 150000;
constexpr const char* kSpaceBlurb = "A free app you can run in the browser on Hugging Face.";

// The GITHUB_TOKEN setting, else what the GitHub command-line tool prints for "auth token"
// (asked at the first use and kept for the life of the process), else "".
std::string github_token() {
  // Checked on each call, so a configured token wins even after the tool has been asked.
  if (!settings().github_token.empty()) return settings().github_token;
  static std::once_flag once;
  static std::string from_tool;
  // Threads arriving during the first call wait for it, up to the tool's 15 s limit. A failed run
  // is remembered too: the token stays "" and the tool is not started again.
  std::call_once(once, [] {
    std::optional<process::ProgramRun> run = process::run_for_output({"gh", "auth", "token"}, kTokenToolSeconds);
    // The trim takes off the newline the tool prints, which must not end up inside a header value.
    if (run && !run->timed_out && run->exit_status == 0)
      from_tool = vt::text::trim(run->output);
  });
  return from_tool;
}

// The licence identifier as shown: upper case, empty when missing or not a real licence.
std::string shown_license(const Json& repository) {
  // GitHub reports "NOASSERTION" when it finds a licence file it can't identify, so that counts as
  // none.
  const std::string id = field_text(member(repository, "license"), "spdx_id");
  const std::string lower = vt::text::ascii_lower(id);
  if (lower.empty() || lower == "noassertion" || lower == "other") return "";
  std::string upper = id;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Compares in lower case, so entries of OPEN_LICENSES have to be lower case to match.
bool is_open_license(const std::string& license) {
  const std::string lower = vt::text::ascii_lower(license);
  return std::find(OPEN_LICENSES.begin(), OPEN_LICENSES.end(), lower) != OPEN_LICENSES.end();
}

}  // namespace

http::Headers gh_headers() {
  http::Headers headers = {{"User-Agent", user_agent()}, {"Accept", "application/vnd.github+json"}};
  // The token goes only over an encrypted connection.
  const std::string token = github_token();
  if (!token.empty() && settings().bases.github.rfind("https://", 0) == 0)
    headers.emplace_back("Authorization", "Bearer " + token);
  return headers;
}

// Maps a repository search answer onto the common item fields, where `authors` carries the
// programming language and `cites` the star count. An answer without an "items" array gives an
// empty list.
Items github_items(const Json& answer) {
  Items items;
  const Json& found = member(answer, "items");
  if (!found.is_array()) return items;
  for (const Json& repository : found) {
    ItemFields f;
    f.url = field_text(repository, "html_url");
    f.title = field_text(repository, "full_name");
    f.kind = "repo";
    // The first ten characters of a timestamp are its day: "2024-05-01T12:00:00Z" gives
    // "2024-05-01".
    f.date = utf8::first_chars(field_text(repository, "pushed_at"), 10);
    f.authors = field_text(repository, "language");
    f.source = "GitHub";
    f.abstract = field_text(repository, "description");
    f.cites = whole_number(member(repository, "stargazers_count"));
    Json item = result_item(f);
    const std::string license = shown_license(repository);
    item["license"] = license;
    item["open_license"] = is_open_license(license);
    // readme() later finds the repository by this field, so the "owner/name" form must be kept.
    item["repo"] = f.title;
    items.push_back(std::move(item));
  }
  return items;
}

// Here the answer itself is the array. Private spaces and entries without an id are left out,
// since the address is built from the id; `cites` carries the likes.
Items hfspaces_items(const Json& answer) {
  Items items;
  if (!answer.is_array()) return items;
  for (const Json& entry : answer) {
    const std::string id = field_text(entry, "id");
    if (id.empty() || is_truthy(member(entry, "private"))) continue;
    ItemFields f;
    f.url = settings().bases.huggingface + "/spaces/" + id;
    f.title = id;
    f.kind = "repo";
    f.date = utf8::first_chars(field_text(entry, "lastModified"), 10);
    // The creation day stands in when no modification date is given.
    if (f.date.empty()) f.date = utf8::first_chars(field_text(entry, "createdAt"), 10);
    f.authors = field_text(entry, "sdk");
    f.source = "Hugging Face Spaces";
    f.abstract = kSpaceBlurb;
    f.cites = whole_number(member(entry, "likes"));
    Json item = result_item(f);
    // No licence is read for spaces, so they are marked as not open rather than left without the
    // fields.
    item["license"] = "";
    item["open_license"] = false;
    // The key readme() looks for when an item has no "repo".
    item["space"] = id;
    items.push_back(std::move(item));
  }
  return items;
}

Items github(const std::string& topic, int count) {
  // The qualifier added to the topic keeps archived repositories out of the results.
  const std::string url = service_url(settings().bases.github, "/search/repositories",
                                      {{"q", topic + " archived:false"},
                                       {"sort", "stars"},
                                       {"per_page", std::to_string(count)}});
  return service_items(url, kGithubSeconds, github_items, gh_headers());
}

Items hfspaces(const std::string& topic, int count) {
  const std::string url = service_url(settings().bases.huggingface, "/api/spaces",
                                      {{"search", topic},
                                       {"limit", std::to_string(count)},
                                       {"sort", "likes"}});
  return service_items(url, kSpacesSeconds, hfspaces_items);
}

// Uses the "repo" or "space" field set by the item builders above, with "repo" first. An item with
// neither, or a request that yields nothing, gives "".
std::string readme(const Json& item) {
  std::optional<std::string> text;
  if (const std::string repo = field_text(item, "repo"); !repo.empty()) {
    http::Headers headers = gh_headers();
    // Replaces the JSON media type from gh_headers, so that GitHub sends the file's text instead
    // of a JSON object with encoded content.
    for (auto& [name, value] : headers)
      if (name == "Accept") value = "application/vnd.github.raw";
    // The slash is exempt from encoding because "owner/name" must remain two path segments.
    text = service_get(settings().bases.github + "/repos/" + url::percent_encode(repo, "/") +
                           "/readme",
                       kReadmeSeconds, std::move(headers));
  } else if (const std::string space = field_text(item, "space"); !space.empty()) {
    text = service_get(settings().bases.huggingface + "/spaces/" +
                           url::percent_encode(space, "/") + "/raw/main/README.md",
                       kReadmeSeconds);
  }
  return text ? utf8::first_chars(*text, kReadmeChars) : "";
}

}  // namespace vt::track
