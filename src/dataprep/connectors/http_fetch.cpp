/*
 * Reads rows from a web API page by page. The settings are brought to the current layout, turned
 * into one prepared request and given their login; then a loop sends a copy of that request,
 * parses the answer, gathers its records and works out from the same answer where the next page
 * is. The context carries the step's origin and credentials through the whole run, so they are set
 * before the first page is asked for. The entry points fill a Loop and run it inside scrubbed,
 * which failures pass through on their way out.
 */
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/connectors/http_fetch.hpp"

#include <stdexcept>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/web_address.hpp"
#include "dataprep/connectors/http_auth.hpp"
#include "dataprep/connectors/http_body.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::web {
namespace {

// The q weights rank JSON and CSV first, XML next and anything else last.
constexpr const char* kAccept = "application/json, text/csv, application/xml;q=0.9, */*;q=0.8";

std::string lower_setting(const Json& settings, const char* key) {
  return vt::text::ascii_lower(text_setting(settings, key));
}

// Returns a reference, so the empty object is static and outlives the call. A missing member and
// one that is not an object look the same to callers. A found member lives only as long as
// `settings`.
const Json& object_at(const Json& settings, const char* key) {
  static const Json empty = Json::object();
  if (!settings.is_object()) return empty;
  const auto found = settings.find(key);
  return found != settings.end() && found->is_object() ? *found : empty;
}

// For other methods prepare_request leaves the body setting unused.
bool has_body_method(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// The body as it is sent, and the content type it calls for ("" when none).
std::pair<std::optional<std::string>, std::string> encode_body(const Json& body, const std::string& format_word) {
  std::string format = vt::text::ascii_lower(vt::text::trim(format_word));
  // With no format word the shape decides: an object or list is sent as JSON, anything else as it
  // is.
  if (format.empty()) format = body.is_object() || body.is_array() ? "json" : "raw";
  if (format == "none") return {std::nullopt, ""};
  if (format == "json") {
    Json value = body;
    // Text is parsed and written anew, so bad JSON fails before a request is made, and the spacing
    // of the original is not kept.
    if (body.is_string()) value = json_io::parse_or_throw(body.get<std::string>());
    return {value.dump(), "application/json"};
  }
  if (format == "form") {
    Params form;
    if (body.is_object()) {
      for (const auto& [name, value] : body.items()) form.emplace_back(name, text_form(value));
    } else {
      const std::string written = text_form(body);
      std::size_t start = 0;
      while (start <= written.size()) {
        const std::size_t amp = written.find('&', start);
        const std::string piece = written.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        // Only the first equals sign splits a piece: "a=1&b=x=y" gives a with "1" and b with
        // "x=y". encode_params then writes the pairs out again.
        const std::size_t eq = piece.find('=');
        if (eq != std::string::npos) form.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
    return {encode_params(form), "application/x-www-form-urlencoded"};
  }
  // Text goes out without the JSON quotes that dump would put around it. The empty type leaves
  // Content-Type to the step's own headers.
  return {body.is_string() ? body.get<std::string>() : body.dump(), ""};
}

// Header names ignore case, so a step's "content-type" also keeps the default from being added.
bool has_header(const http::Headers& headers, std::string_view name) {
  const std::string lower = vt::text::ascii_lower(name);
  for (const auto& header : headers)
    if (vt::text::ascii_lower(header.first) == lower) return true;
  return false;
}

// The first address of the usual next-page members of an answer object.
Json next_address_by_shape(const Json& data) {
  for (const char* path : {"next", "next_url", "nextPage", "next_page", "paging.next", "links.next", "meta.next",
                           "_links.next.href", "next_page_url"}) {
    Json found = get_path(data, path);
    // Some APIs wrap the address in an object; `href` is preferred to `url`.
    if (found.is_object()) found = found.contains("href") ? found["href"] : found.value("url", Json());
    // A member that is not text beginning with "http", such as a flag or a page number, is passed
    // over and the following path is tried.
    if (found.is_string() && found.get<std::string>().rfind("http", 0) == 0) return found;
  }
  return nullptr;
}

Json cursor_by_shape(const Json& data) {
  for (const char* path : {"next_cursor", "nextCursor", "cursor", "meta.next_cursor", "paging.cursors.after", "after",
                           "continuation_token", "nextPageToken"}) {
    Json found = get_path(data, path);
    if (!is_nothing(found)) return found;
  }
  return nullptr;
}

// The value at the path the pagination's `field_key` names; when it names none (or nothing is
// there) and the strategy is "auto", what `by_shape` finds in an answer object.
Json candidate_of(const Json& pagination, const char* field_key, const Json& data, bool automatic,
                  Json (*by_shape)(const Json&)) {
  const std::string field = text_setting(pagination, field_key);
  Json candidate = field.empty() ? Json(nullptr) : get_path(data, field);
  // Guessing by shape is kept to "auto": a strategy chosen by name uses its configured field or
  // finds nothing.
  if (candidate.is_null() && automatic && data.is_object()) candidate = by_shape(data);
  return candidate;
}

bool is_false_like(const Json& value) {
  // get_path gives null for a path that leads nowhere, so an answer without the field counts as
  // false too.
  if (value.is_null() || is_nothing(value)) return true;
  return value.is_string() && vt::text::ascii_lower(vt::text::trim(value.get<std::string>())) == "false";
}

std::optional<double> number_at(const Json& data, const std::string& path) {
  const Json value = get_path(data, path);
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    try {
      std::size_t used = 0;
      const double parsed = std::stod(value.get<std::string>(), &used);
      // The whole text must be a number: "120" gives 120, while "120 items" gives nothing. What
      // stod throws for other text is swallowed and also ends as nothing.
      if (used == value.get<std::string>().size()) return parsed;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// Goes through an integer because to_string on a double would write 100 as "100.000000".
std::string whole(double value) { return std::to_string(static_cast<long long>(value)); }

}  // namespace

Json current_fields(const Json& settings) {
  Json out = settings.is_object() ? settings : Json::object();
  const Json& pagination = object_at(out, "pagination");
  const bool enabled = flag_setting(pagination, "enabled", false);
  const std::string mode = lower_setting(out, "pagination_mode");
  // The older layout is read only while the current pagination is not enabled, so settings that
  // hold both follow the current one. The old "limit" mode was offset paging and becomes that
  // strategy.
  if (!enabled && (mode == "offset" || mode == "limit" || mode == "page" || mode == "cursor" || mode == "link")) {
    auto text_or = [&](const char* key, const char* fallback) {
      const std::string value = text_setting(out, key);
      return value.empty() ? std::string(fallback) : value;
    };
    Json mapped = {{"enabled", true},
                   {"strategy", mode == "limit" ? "offset" : mode},
                   {"offset_param", text_or("offset_param", "offset")},
                   {"limit_param", text_or("limit_param", "limit")},
                   {"limit_value", number_setting(out, "limit_value", 100)},
                   {"total_field", text_setting(out, "total_rows_property")},
                   {"next_url_field", text_setting(out, "next_page_property")},
                   {"next_cursor_field", text_setting(out, "continuation_property")},
                   {"cursor_param", text_or("continuation_query_param", "cursor")},
                   {"max_pages", 100}};
    // Replaces the whole member. `pagination` may refer to the old one, so it must not be read
    // after this.
    out["pagination"] = mapped;
  }
  // The older output path fills in only when no records path is set.
  if (text_setting(out, "records_path").empty() && out.contains("output_path") && out["output_path"].is_object())
    out["records_path"] = text_setting(out["output_path"], "path");
  return out;
}

PreparedRequest prepare_request(const Json& settings) {
  std::string url = text_setting(settings, "url");
  if (url.empty()) throw StepError("Paste the API address.");
  if (!vt::text::starts_with_ignoring_case(url, "http://") && !vt::text::starts_with_ignoring_case(url, "https://"))
    url = "https://" + url;
  PreparedRequest prepared;
  // `request_type` wins over `method`; with neither the request is a GET.
  std::string method = vt::text::ascii_upper(text_setting(settings, "request_type"));
  if (method.empty()) method = vt::text::ascii_upper(text_setting(settings, "method"));
  prepared.request.method = method.empty() ? "GET" : method;
  http::Headers& headers = prepared.request.headers;
  headers = {{"User-Agent", kUserAgent}, {"Accept", kAccept}};
  for (const auto& [name, value] : object_at(settings, "headers").items())
    if (!vt::text::trim(name).empty()) set_header(headers, name, text_form(value));
  auto [base, params] = split_address(url);
  // Read before the next line takes the user name and password off the address.
  prepared.user_info = user_info_of(base);
  prepared.base = without_user_info(base);
  prepared.params = params;
  const Json* query = first_present(settings, {"query", "params"});
  if (query && query->is_object())
    for (const auto& [name, value] : query->items()) set_param(prepared.params, name, text_form(value));
  if (has_body_method(prepared.request.method) && settings.contains("body")) {
    const Json& body = settings["body"];
    // Null and empty text mean no body at all, whereas an empty object is still encoded.
    if (!body.is_null() && !(body.is_string() && body.get<std::string>().empty())) {
      auto [encoded, type] = encode_body(body, text_setting(settings, "body_format"));
      prepared.request.body = std::move(encoded);
      // The format "none" gives no body and therefore no content type; a content type set by the
      // step is left alone.
      if (prepared.request.body && !type.empty() && !has_header(headers, "Content-Type"))
        headers.emplace_back("Content-Type", type);
    }
  }
  return prepared;
}

namespace {

// What one run needs besides its local state. Context and settings are held by reference, so both
// must outlive the run; the last two members are filled only when `keep_last` is set.
struct Loop {
  Context& context;
  const Json& settings;
  bool preview;
  std::optional<std::size_t> limit;
  // Whether the last answer and its parsed body are kept (for the probe's hints).
  bool keep_last = false;
  http::Response last_response;
  Json last_data;
};

FetchResult run_pages(Loop& loop) {
  Context& context = loop.context;
  const Json settings = current_fields(loop.settings);
  PreparedRequest prepared = prepare_request(settings);
  const RequestOptions options = request_options(settings);
  // Later next-page addresses are compared with this origin before the query key is added to them.
  context.origin = origin_of(prepared.base);
  if (prepared.user_info)
    set_header(prepared.request.headers, "Authorization", basic_header(prepared.user_info->first, prepared.user_info->second));
  for (const auto& [name, value] : prepared.request.headers)
    if (is_secret_header_name(name)) context.add_credential_header(name, value);
  // Has to run before `carried` is copied from the params below, so that a key placed in the query
  // goes along with the carried pages.
  apply_auth(settings, prepared.request.headers, prepared.params, context, options.timeout_s);

  const Json& pagination = object_at(settings, "pagination");
  const bool enabled = flag_setting(pagination, "enabled", false);
  std::string strategy = enabled ? lower_setting(pagination, "strategy") : "none";
  // Pagination that is enabled but names no strategy tries them by what the answer offers.
  if (strategy.empty()) strategy = "auto";
  std::string records_path = text_setting(settings, "records_path");
  if (records_path.empty()) records_path = text_setting(pagination, "records_path");
  // A preview makes one request whatever `max_pages` says. A value of 0 outside a preview makes
  // none, and the result has no rows.
  const double most = loop.preview ? 1 : number_setting(pagination, "max_pages", 100);
  const double pause = number_setting(pagination, "delay_ms", 0) / 1000.0;
  double page = number_setting(pagination, "first_page", 1);
  double offset = number_setting(pagination, "offset_start", 0);
  const double limit_value = number_setting(pagination, "limit_value", 100);
  const std::string format = text_setting(settings, "format");
  std::optional<std::string> cursor;
  // Without this setting the first request goes out with no cursor, and the first answer supplies
  // one.
  if (lower_setting(pagination, "first_request") == "value") cursor = text_setting(pagination, "first_cursor_value");
  auto text_or = [&](const char* key, const char* fallback) {
    const std::string value = text_setting(pagination, key);
    return value.empty() ? std::string(fallback) : value;
  };

  FetchResult result;
  // Parameters that persist from page to page. Each page works on its own copy, `sent`, so an
  // offset or page number does not pile up here.
  Params carried = prepared.params;
  std::string next = prepared.base;
  bool carry = true;  // false once a link or next address is followed as it is
  int requests = 0;
  bool stopped = false;  // by the most rows
  while (!next.empty() && requests < most) {
    Params sent = carried;
    if (strategy == "offset") {
      set_param(sent, text_or("offset_param", "offset"), whole(offset));
      set_param(sent, text_or("limit_param", "limit"), whole(limit_value));
    } else if (strategy == "page") {
      set_param(sent, text_or("page_param", "page"), whole(page));
      const std::string size_param = text_setting(pagination, "page_size_param");
      if (!size_param.empty()) set_param(sent, size_param, whole(number_setting(pagination, "page_size", 25)));
    } else if (strategy == "cursor" && cursor) {
      set_param(sent, text_or("cursor_param", "cursor"), *cursor);
    }
    Outgoing request = prepared.request;
    if (carry) {
      request.url = with_params(next, sent);
    } else {
      request.url = next;
      // A next address on the step's own site still needs the key the authentication puts in
      // the query, which such addresses often leave out.
      if (!context.query_key.empty() && origin_of(next) == context.origin &&
          !has_param(split_address(next).second, context.query_key))
        request.url = with_params(next, {{context.query_key, context.query_value}});
    }
    http::Response response = request_once(context, request, options);
    ++requests;
    // An empty answer counts as a request but gives no rows and ends the paging; the kept parsed
    // body then stays null.
    if (response.status == 204 || vt::text::is_blank(response.body)) {
      if (loop.keep_last) loop.last_response = std::move(response);
      break;
    }
    Json data = parse_body(response, format);
    // Copied before take_records moves the records out of `data`, so that the probe gets the
    // complete answer.
    if (loop.keep_last) {
      loop.last_response = response;
      loop.last_data = data;
    }
    // Only the records leave `data`; the cursor, totals and next address beside them are still
    // read from it below.
    std::vector<Json> found = take_records(data, records_path);
    // Taken before the records are moved away, because the offset and page strategies compare it
    // with the page size.
    const std::size_t page_rows = found.size();
    add_rows(result.rows, std::move(found));
    if (loop.preview && loop.limit && result.rows.size() >= *loop.limit) {
      result.rows.resize(*loop.limit);
      break;
    }
    if (result.rows.size() >= kMaxRows) {
      stopped = true;
      break;
    }
    if (strategy == "none") break;
    bool go_on = false;
    // "auto" tries the Link header, then a next address in the body, then a cursor, and `go_on`
    // stops the search at the first hit. A strategy chosen by name ends the loop instead when its
    // own source has nothing.
    if (strategy == "auto" || strategy == "link") {
      const auto header = response.header(text_or("link_header", "Link"));
      const auto found_links = header ? links(*header) : std::map<std::string, std::string>();
      const auto link = found_links.find(text_or("link_rel", "next"));
      if (link != found_links.end() && !link->second.empty()) {
        const auto here = http::WebAddress::parse(request.url);
        const auto there = here ? here->resolve(link->second) : std::nullopt;
        next = there ? there->text() : link->second;
        // The link already holds its parameters, so the carried ones are not added to it again.
        carry = false;
        go_on = true;
      } else if (strategy == "link") {
        break;
      }
    }
    if (!go_on && (strategy == "auto" || strategy == "next_url")) {
      const Json candidate = candidate_of(pagination, "next_url_field", data, strategy == "auto", next_address_by_shape);
      // An answer that names its own address as the next one would otherwise be fetched again
      // until `max_pages`.
      if (candidate.is_string() && candidate.get<std::string>().rfind("http", 0) == 0 &&
          candidate.get<std::string>() != request.url) {
        next = candidate.get<std::string>();
        carry = false;
        go_on = true;
      } else if (strategy == "next_url") {
        break;
      }
    }
    if (!go_on && (strategy == "auto" || strategy == "cursor")) {
      const Json candidate = candidate_of(pagination, "next_cursor_field", data, strategy == "auto", cursor_by_shape);
      // A cursor equal to the one just used means no progress, so it ends the paging rather than
      // repeating the page.
      if (!is_nothing(candidate) && (!cursor || text_form(candidate) != *cursor)) {
        cursor = text_form(candidate);
        std::string name = text_setting(pagination, "cursor_param");
        if (name.empty())
          name = data.dump().substr(0, 4000).find("nextPageToken") != std::string::npos ? "pageToken" : "cursor";
        // Stored in `carried` because under "auto" no branch above adds the cursor to `sent`.
        // `next` stays the same address.
        set_param(carried, name, *cursor);
        go_on = true;
      } else if (strategy == "cursor") {
        break;
      }
    }
    if (strategy == "offset") {
      if (page_rows == 0) break;
      const std::string total_field = text_setting(pagination, "total_field");
      if (lower_setting(pagination, "stop_when") == "total" && !total_field.empty()) {
        const auto total = number_at(data, total_field);
        // With a total of 250 and a limit of 100, the pages start at 0, 100 and 200; the last
        // brings 50 rows, and 200 + 50 reaches 250. A total that is missing or not a number leaves
        // the decision to the next check.
        if (total && offset + static_cast<double>(page_rows) >= *total) break;
      }
      // A short page is taken as the last. When the rows end exactly on a full page and no total
      // is used, one more request is made and its empty page stops the loop.
      if (static_cast<double>(page_rows) < limit_value) break;
      offset += limit_value;
      go_on = true;
    } else if (strategy == "page") {
      if (page_rows == 0) break;
      const std::string more_field = text_setting(pagination, "has_more_field");
      if (!more_field.empty() && is_false_like(get_path(data, more_field))) break;
      const std::string pages_field = text_setting(pagination, "total_pages_field");
      if (!pages_field.empty()) {
        const auto pages = number_at(data, pages_field);
        // `page` is still the number just fetched: counting from 1 with a total of 3, the loop
        // ends after page 3.
        if (pages && page >= *pages) break;
      }
      // Only a configured size can show that a page is short. The 25 sent as a default above is
      // not relied on, and 0 turns the check off.
      if (number_setting(pagination, "page_size", 0) > 0 &&
          static_cast<double>(page_rows) < number_setting(pagination, "page_size", 0))
        break;
      page += 1;
      go_on = true;
    }
    // No strategy found a next page. A strategy word that matches no branch also ends here, after
    // its first page.
    if (!go_on) break;
    // There is no wait after the last request allowed.
    if (pause > 0 && requests < most) context.wait(pause);
  }
  result.note["url"] = address_for_message(prepared.base);
  // Counts requests, so a final empty answer is included.
  result.note["pages"] = requests;
  if (stopped) result.note["note"] = "stopped at " + std::to_string(kMaxRows) + " rows";
  return result;
}

}  // namespace

FetchResult fetch_in(Context& context, const Json& settings, bool preview, std::optional<std::size_t> limit) {
  Loop loop{context, settings, preview, limit, false, {}, nullptr};
  // The whole run happens inside scrubbed, since an error can come from any step of it,
  // preparation included.
  return scrubbed(context, [&] { return run_pages(loop); });
}

FetchResult fetch(const Json& settings, bool preview, std::optional<std::size_t> limit) {
  // A context of its own for each call keeps credentials from passing between fetches.
  Context context;
  return fetch_in(context, settings, preview, limit);
}

FirstPage fetch_first_page(Context& context, const Json& settings, std::size_t limit) {
  // Works on a copy, which has to live until run_pages is done because Loop refers to it.
  Json one_page = settings.is_object() ? settings : Json::object();
  if (one_page.contains("pagination") && one_page["pagination"].is_object()) one_page["pagination"]["enabled"] = false;
  // Turning off the current pagination is not enough: current_fields would map an older mode to an
  // enabled one. With both gone the strategy is "none".
  one_page.erase("pagination_mode");
  Loop loop{context, one_page, true, limit, true, {}, nullptr};
  FirstPage first;
  first.result = scrubbed(context, [&] { return run_pages(loop); });
  // Moved out only after the run has filled them; if it throws, no FirstPage is returned.
  first.response = std::move(loop.last_response);
  first.data = std::move(loop.last_data);
  return first;
}

}  // namespace vt::dataprep::web
