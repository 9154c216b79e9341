#pragma once
// Reading rows from a web API: one request built from the step's settings, its pages followed
// by the step's strategy, the records of every page gathered into rows.
#include <cstddef>
#include <optional>

#include "common/json.hpp"
#include "dataprep/connectors/connector.hpp"
#include "dataprep/connectors/http_request.hpp"

namespace vt::dataprep::web {

// The most rows one fetch gathers (it stops after the page that reaches it).
inline constexpr std::size_t kMaxRows = 2'000'000;

// The settings of an older layout of API steps mapped to the current one (on a copy).
Json current_fields(const Json& settings);

// The request a step's settings describe: address (with "https://" put in front when it has no
// web scheme), method, headers and the body as it is sent. The authentication is not applied.
struct PreparedRequest {
  std::string base;  // the address without query and fragment
  Params params;
  Outgoing request;  // method, headers and body; its url is filled per page
  // The user name and password written into the address, sent as a basic login header (so
  // that they are scrubbed and kept to the step's site like any other credential).
  std::optional<std::pair<std::string, std::string>> user_info;
};
PreparedRequest prepare_request(const Json& settings);

// Fetches the rows: every page the strategy finds (one in a preview, whose rows are cut to
// `limit`). Failures leave scrubbed: StepError with the user's sentence, or the client's error.
FetchResult fetch(const Json& settings, bool preview, std::optional<std::size_t> limit);
// As `fetch`, in the given context (whose waits a test may watch).
FetchResult fetch_in(Context& context, const Json& settings, bool preview, std::optional<std::size_t> limit);
// The answer of the first request a step describes, with its parsed body (for the source
// probe, which takes its hints from it).
struct FirstPage {
  FetchResult result;
  http::Response response;
  Json data;
};
FirstPage fetch_first_page(Context& context, const Json& settings, std::size_t limit);

}  // namespace vt::dataprep::web
