#pragma once
// Sending the rows of a run's table to a web API: all as one JSON array, one request per row,
// or batches of a chosen size, each body optionally wrapped in an object under one key.
#include <string>

#include "common/json.hpp"
#include "dataprep/connectors/http_request.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::web {

// Sends the rows of `table` and gives the send note {rows_written, requests, url}. Failures
// leave scrubbed: StepError with the user's sentence, or the client's error.
Json send(duck::Connection& connection, const std::string& table, const Json& settings);
// As `send`, in the given context (whose waits a test may watch).
Json send_in(Context& context, duck::Connection& connection, const std::string& table, const Json& settings);

}  // namespace vt::dataprep::web
