#pragma once
// The source probe: one pasted line (an API address, a curl command, a database URL or a file
// path) made into a ready source step, with sample rows and paging hints for an API and the
// table list for a database; and the starter flows offered to a new user.
#include <string>

#include "common/json.hpp"

namespace vt::dataprep {

// The probe result {kind, settings, ...} for the pasted text; `form` is the step form's
// current settings, whose auth, headers, paging, records path, format and query fill in what
// the pasted text brings none of. Throws StepError.
Json probe(const std::string& text, const Json& form = Json());

// The paging hints an API's answer gives: a Link header's next link, else the usual next
// address, cursor, total and records members of a JSON object.
Json paging_hints(const std::string& link_header, const Json& data);

// The three starter flows.
const Json& starter_templates();

}  // namespace vt::dataprep
