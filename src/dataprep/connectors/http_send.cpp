/*
 * Reads a table's rows and sends them as JSON, in one request per row, per batch or for all rows
 * together. `send` makes a fresh Context, send_in puts the scrubbing around the whole job, and
 * send_rows builds one request with address, headers and credentials, then copies it for each
 * body. All rows are fetched before the first request, so a failing query sends nothing. A failing
 * request ends the job with an exception, and what was sent before it stays sent.
 */
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/connectors/http_send.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "dataprep/connectors/http_auth.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::web {
namespace {

Json send_rows(Context& context, duck::Connection& connection, const std::string& table, const Json& settings) {
  const std::string as_written = text_setting(settings, "url");
  if (as_written.empty()) throw StepError("Paste the API address to send to.");
  // The user name and password leave the address here and travel as a Basic Authorization header,
  // set below from as_written.
  const std::string url = without_user_info(as_written);
  const RequestOptions options = request_options(settings);
  std::string method = vt::text::ascii_upper(text_setting(settings, "request_type"));
  if (method.empty()) method = vt::text::ascii_upper(text_setting(settings, "method"));
  Outgoing request;
  request.method = method.empty() ? "POST" : method;
  request.headers = {{"User-Agent", kUserAgent}, {"Content-Type", "application/json"}};
  // Applied after the defaults, so a User-Agent or Content-Type from the settings replaces them.
  if (settings.contains("headers") && settings["headers"].is_object())
    for (const auto& [name, value] : settings["headers"].items())
      if (!vt::text::trim(name).empty()) set_header(request.headers, name, text_form(value));
  Params params;
  if (settings.contains("query") && settings["query"].is_object())
    for (const auto& [name, value] : settings["query"].items()) set_param(params, name, text_form(value));
  if (const auto user = user_info_of(as_written))
    set_header(request.headers, "Authorization", basic_header(user->first, user->second));
  // Needed before the first request, as hop_request compares each address with it to decide
  // whether credentials go along.
  context.origin = origin_of(url);
  for (const auto& [name, value] : request.headers)
    if (is_secret_header_name(name)) context.add_credential_header(name, value);
  apply_auth(settings, request.headers, params, context, options.timeout_s);
  // Built after apply_auth, because the authentication may add a query parameter of its own.
  request.url = with_params(url, params);

  std::string send_as = vt::text::ascii_lower(text_setting(settings, "send_as"));
  const double batch = number_setting(settings, "batch_size", 100);
  // 2.5 is refused because the cast gives 2, while 0 has already become the default 100.
  if (send_as == "batch" && (batch < 1 || batch != static_cast<double>(static_cast<long long>(batch))))
    throw StepError("Set the batch size to a whole number of at least 1.");
  const std::string wrap_key = text_setting(settings, "wrap_key");

  const std::vector<Json> rows = connection.query("SELECT * FROM " + q(table)).fetch_objects();
  std::size_t written = 0;
  std::size_t requests = 0;
  auto post = [&](Json payload, std::size_t carried) {
    if (!wrap_key.empty()) payload = Json{{wrap_key, std::move(payload)}};
    Outgoing one = request;
    // Text that is not valid UTF-8 gets replacement characters; the default handler of dump would
    // throw instead.
    one.body = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    request_once(context, one, options);
    ++requests;
    // Counted only once request_once has returned, so rows of a failed request are not included.
    written += carried;
  };
  // Any other send_as, empty included, sends all rows as one array. An empty table makes no
  // request in any of the three ways.
  if (send_as == "row") {
    for (const Json& row : rows) post(row, 1);
  } else if (send_as == "batch") {
    const auto size = static_cast<std::size_t>(batch);
    // With 250 rows and a size of 100 the slices are 0 to 100, 100 to 200 and 200 to 250, the last
    // carrying 50.
    for (std::size_t start = 0; start < rows.size(); start += size) {
      const std::size_t end = std::min(rows.size(), start + size);
      post(Json(std::vector<Json>(rows.begin() + static_cast<std::ptrdiff_t>(start),
                                  rows.begin() + static_cast<std::ptrdiff_t>(end))),
           end - start);
    }
  } else if (!rows.empty()) {
    post(Json(rows), rows.size());
  }
  return Json{{"rows_written", written}, {"requests", requests}, {"url", address_for_message(url)}};
}

}  // namespace

Json send_in(Context& context, duck::Connection& connection, const std::string& table, const Json& settings) {
  // Errors in the settings pass through here too, scrubbed with the secrets noted in the context
  // up to the throw.
  return scrubbed(context, [&] { return send_rows(context, connection, table, settings); });
}

Json send(duck::Connection& connection, const std::string& table, const Json& settings) {
  Context context;
  return send_in(context, connection, table, settings);
}

}  // namespace vt::dataprep::web
