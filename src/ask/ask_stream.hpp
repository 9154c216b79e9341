#pragma once
// The Ask view's event stream: one question answered as Server-Sent Events written straight
// to the connection, each flushed as it happens.
#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.hpp"

namespace vt::server::ask {

inline constexpr std::size_t kMaxAskDocuments = 10;

// The document ids of a `docs` value: split at ",", empty parts dropped, the first ten kept.
std::vector<std::string> ask_document_ids(std::string_view docs);

// GET /qvl/warehouse/ask/stream?question=...&docs=id,id: the events `stage`, `answer_start`,
// `answer_token`, `result` and `done`. Always status 200; stops writing at once when the
// client has gone.
Result get_ask_stream(Request& request, Responder& out);

}  // namespace vt::server::ask
