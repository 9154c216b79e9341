#pragma once
// What every data-prep route shares: where its name is in the path, how a POST body is read and
// how a failure is answered.
#include <exception>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::dataprep {

// Every data-prep route is this prefix and its name.
inline constexpr std::string_view kRoutePrefix = "/qvl/local/dataprep/";

// The route's name in a path under the prefix, slashes before and after it trimmed:
// "/qvl/local/dataprep//flow/delete/" names "flow/delete".
std::string route_name(std::string_view path);

// A POST body as JSON; empty counts as {}. Throws BadRequest "bad json" for text that is no JSON.
Json json_body(const std::string& body);

// A POST body that is the text of a flow file; empty counts as {}. Throws InputError
// "That file is not valid JSON (line L, column C)." for text that is no JSON.
Json file_body(const std::string& body);

// The data-prep routes' failure rule: a StepError or an InputError is answered 400 with its
// sentence; a damaged store file 409 with its sentence and `damaged`, the file's name in the
// store; any other failure is logged as "[dataprep] METHOD NAME: text" to the data-prep log
// and answered 500 with "Something went wrong: " and the text's first 200 bytes (never cut
// inside a character).
server::Answer route_failure(const server::Request& request, const std::exception& error);

}  // namespace vt::dataprep
