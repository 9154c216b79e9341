/*
 * Sorts one pasted line into a database, API or file source by testing it in a fixed order, where
 * the first match wins and text that fits nothing is tried as a web address. A database is
 * connected to for its tables and an API is fetched once, while a plain data file's path is
 * returned without the file being opened. For an API, the step form's settings fill gaps before
 * the request goes out, and the answer then supplies the columns and paging hints. Nothing is kept
 * here between calls.
 */
#include "dataprep/routes/probe.hpp"

#include <array>
#include <set>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/file_paths.hpp"
#include "dataprep/connectors/http_body.hpp"
#include "dataprep/connectors/http_curl_import.hpp"
#include "dataprep/connectors/http_fetch.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/routes/route_parts.hpp"

namespace vt::dataprep {
namespace {

constexpr std::size_t kSampleRows = 20;

constexpr std::array<const char*, 12> kDatabaseSchemes = {
    "postgres://", "postgresql://", "mysql://",         "mariadb://", "mssql://",     "sqlserver://",
    "mongodb://",  "mongodb+srv://", "sqlite://",       "oracle://",  "snowflake://", "bigquery://"};
constexpr std::array<const char*, 9> kFileEndings = {".csv",    ".xlsx",   ".json",  ".parquet", ".tsv",
                                                     ".ndjson", ".jsonl", ".db",    ".sqlite"};
constexpr std::array<const char*, 3> kDatabaseFileEndings = {".db", ".sqlite", ".sqlite3"};

template <std::size_t N>
bool begins_with_one(const std::string& text, const std::array<const char*, N>& heads) {
  for (const char* head : heads)
    if (vt::text::starts_with_ignoring_case(text, head)) return true;
  return false;
}

template <std::size_t N>
bool ends_with_one(const std::string& text, const std::array<const char*, N>& endings) {
  // Only the text is lowered, so the endings in the tables must be written in lower case.
  const std::string lower = vt::text::ascii_lower(text);
  // The size check comes first because the unsigned subtraction would wrap for a text shorter than
  // the ending.
  for (const std::string ending : endings)
    if (lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
      return true;
  return false;
}

// The text must not be empty, since front() is read; probe() rejects empty text earlier. A bare
// "report.csv" passes by its ending alone.
bool looks_like_path(const std::string& text) {
  const bool drive = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                     text[2] == '\\';
  return drive || text.front() == '/' || text.front() == '~' || ends_with_one(text, kFileEndings);
}

// A string of blanks counts as empty, but false and 0 are real values and do not.
bool is_empty_value(const Json& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return vt::text::trim(value.get<std::string>()).empty();
  if (value.is_object() || value.is_array()) return value.empty();
  return false;
}

// "kind" is read before "type", and "type" counts only when "kind" is absent. An object with
// neither, or with a blank or non-text one, means no auth.
bool has_no_auth(const Json& auth) {
  if (!auth.is_object() || auth.empty()) return true;
  const Json* kind = auth.contains("kind") ? &auth["kind"] : auth.contains("type") ? &auth["type"] : nullptr;
  return !kind || !kind->is_string() || vt::text::ascii_lower(vt::text::trim(kind->get<std::string>())) == "none" ||
         vt::text::trim(kind->get<std::string>()).empty();
}

Json api_probe(const std::string& text, const Json& form) {
  Json settings;
  if (vt::text::starts_with_ignoring_case(text, "curl")) {
    settings = *web::parse_curl(text);
  } else {
    settings = {{"url", text}, {"request_type", "GET"}, {"headers", Json::object()}, {"auth", {{"kind", "none"}}}};
  }
  if (form.is_object()) {
    for (const char* key : {"auth", "headers", "pagination", "records_path", "format", "query"}) {
      if (!form.contains(key) || is_empty_value(form[key])) continue;
      // What the pasted text brought wins as a whole: one pasted header keeps all the form's
      // headers out, with no merging. Auth needs its own test because {"kind": "none"} is not an
      // empty object, yet must give way to the form's login.
      const bool none = !settings.contains(key) || is_empty_value(settings[key]) ||
                        (std::string(key) == "auth" && has_no_auth(settings[key]));
      if (none) settings[key] = form[key];
    }
  }
  std::string url = vt::text::trim(settings.value("url", Json("")).is_string() ? settings["url"].get<std::string>() : "");
  if (!url.empty() && !vt::text::starts_with_ignoring_case(url, "http://") &&
      !vt::text::starts_with_ignoring_case(url, "https://"))
    url = "https://" + url;
  settings["url"] = url;

  // One request only: the hints come from the sample's own answer, so a pasted POST, PUT or
  // DELETE is sent once.
  web::Context context;
  web::FirstPage first = web::fetch_first_page(context, settings, kSampleRows);
  // Rows may have different members, so the columns are the union over the sample, in sorted
  // order: {b}, then {a, b} gives a, b.
  std::set<std::string> columns;
  for (const Json& row : first.result.rows)
    for (const auto& [key, value] : row.items()) columns.insert(key);

  // Nulls and empty strings are left out of the returned settings; empty objects, such as unused
  // headers, stay.
  Json shown = Json::object();
  for (const auto& [key, value] : settings.items())
    if (!value.is_null() && !(value.is_string() && value.get<std::string>().empty())) shown[key] = value;
  return Json{{"kind", "api"},
              {"settings", shown},
              {"rows", first.result.rows},
              {"columns", Json(std::vector<std::string>(columns.begin(), columns.end()))},
              {"hints", paging_hints(first.response.header("Link").value_or(""), first.data)},
              {"meta", first.result.note}};
}

}  // namespace

Json paging_hints(const std::string& link_header, const Json& data) {
  Json hints = Json::object();
  // A next link in the header settles the paging, so the body is not searched, not even for a
  // total or the records.
  if (web::links(link_header).count("next")) {
    hints["strategy"] = "link";
    return hints;
  }
  if (!data.is_object()) return hints;
  for (const char* path : {"next", "next_url", "next_page", "nextPage", "paging.next", "links.next"}) {
    if (!web::is_nothing(web::get_path(data, path))) {
      hints["strategy"] = "next_url";
      hints["next_url_field"] = path;
      break;
    }
  }
  // A cursor is looked for only when no next address was found. Null or empty text is passed over,
  // so an answer that is already the last page may give no strategy.
  if (!hints.contains("strategy")) {
    for (const std::string path : {"next_cursor", "nextCursor", "cursor", "nextPageToken", "meta.next_cursor"}) {
      const Json found = web::get_path(data, path);
      if (found.is_null() || (found.is_string() && found.get<std::string>().empty())) continue;
      hints["strategy"] = "cursor";
      hints["next_cursor_field"] = path;
      hints["cursor_param"] = path == "nextPageToken" ? "pageToken" : "cursor";
      break;
    }
  }
  for (const char* path : {"total", "total_count", "count", "meta.total", "total_pages", "totalPages"}) {
    // Only null is skipped, so a total of 0 still names its field.
    if (!web::get_path(data, path).is_null()) {
      hints["total_field"] = path;
      break;
    }
  }
  // Only top-level members are looked at, and the first array met is taken even if it is empty.
  for (const auto& [key, value] : data.items()) {
    if (value.is_array()) {
      hints["records_path"] = key;
      break;
    }
  }
  return hints;
}

Json probe(const std::string& pasted, const Json& form) {
  const std::string text = vt::text::trim(pasted);
  if (text.empty()) throw StepError("Paste an API address, a curl command, or a database URL.");
  if (begins_with_one(text, kDatabaseSchemes)) {
    const Json tested = connectors::test_connection(Json{{"url", text}});
    return Json{{"kind", "db"}, {"settings", {{"url", text}}}, {"tables", tested["tables"]}, {"db", tested["kind"]}};
  }
  // Tested before the path check, so a web address ending in ".csv" stays an API.
  const bool api = vt::text::starts_with_ignoring_case(text, "http://") ||
                   vt::text::starts_with_ignoring_case(text, "https://") ||
                   vt::text::starts_with_ignoring_case(text, "curl");
  if (!api && looks_like_path(text)) {
    if (ends_with_one(text, kDatabaseFileEndings)) {
      // Resolved as a file step resolves it, so the step reads the very file that was tested.
      const std::string path = connectors::resolve(text, true).string();
      const Json tested = connectors::test_connection(Json{{"kind", "sqlite"}, {"path", path}});
      return Json{{"kind", "db"}, {"settings", {{"kind", "sqlite"}, {"path", path}}}, {"tables", tested["tables"]},
                  {"db", "sqlite"}};
    }
    return Json{{"kind", "file"}, {"settings", {{"path", paths::expand_tilde(text).string()}}}};
  }
  return api_probe(text, form);
}

// Text that is missing or not a string becomes empty, which probe() answers with its StepError.
// Absent settings arrive as null and fill in nothing.
Json post_probe(const Json& body) {
  const Json text = body.value("text", Json(""));
  return probe(text.is_string() ? text.get<std::string>() : std::string(), body.value("settings", Json()));
}

}  // namespace vt::dataprep
