#pragma once
// The authentication of a web API step: bearer, basic, a header, an API key in a header or the
// query, or an OAuth2 client-credentials token requested once per fetch or send.
#include <string>

#include "common/http_client.hpp"
#include "common/json.hpp"
#include "dataprep/connectors/http_request.hpp"
#include "dataprep/connectors/http_values.hpp"

namespace vt::dataprep::web {

// "Basic " and the Base64 of user, ":" and password.
std::string basic_header(const std::string& user, const std::string& password);

// Adds the step's `auth` to the headers and parameters, and notes in the context what it added
// so that it is scrubbed from messages and kept to the step's site. Throws StepError.
void apply_auth(const Json& settings, http::Headers& headers, Params& params, Context& context, double timeout_s);

}  // namespace vt::dataprep::web
