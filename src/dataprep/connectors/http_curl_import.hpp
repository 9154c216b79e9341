#pragma once
// Turning a pasted curl command into the settings of a web API step. The command is split into
// words here, by the quoting rules of a POSIX shell; no shell ever sees it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep::web {

// The words of a shell command line: single quotes, double quotes, backslash escapes and
// $'...' quotes; nothing is expanded. Nothing when a quote is left open.
std::optional<std::vector<std::string>> shell_words(std::string_view line);

// The settings of a source step for a curl command (url, request_type, headers, body,
// body_format, auth, and verify_ssl or follow_redirects when the command set them), or nothing
// when the text does not begin with "curl". Credentials end where the store keeps them as
// secrets: in `auth`, in credential headers, and for keys that were in the address in `auth`
// (a lone key and no other login) or in `query`.
std::optional<Json> parse_curl(std::string_view text);


}  // namespace vt::dataprep::web
