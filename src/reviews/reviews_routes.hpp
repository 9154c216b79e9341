#pragma once
// The reviews screen's routes: its state, saving the pipeline, starting a run and setting the
// Google key. The key is never answered; only its last four characters are.
#include <string>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::reviews {

// The document id of a file below the My folder (given relative to it), "" when the file is
// not there.
std::string rp_doc(const std::string& relative);

// The reviews state: pipelines with their plans, the 12 newest runs with their documents, the
// run status, the trades and states to choose from, whether a Google key is stored (and its
// last four characters), the ready answers, prices, the channel analysis state and whether a
// Claude key is stored.
Json rp_state();

server::Result get_pipelines(server::Request& request, server::Responder& out);
server::Result post_save(server::Request& request, server::Responder& out);
server::Result post_run(server::Request& request, server::Responder& out);
server::Result post_google_key(server::Request& request, server::Responder& out);

}  // namespace vt::reviews
