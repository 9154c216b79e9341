#pragma once
// The data-prep routes of a running program, called as the page calls them: answers parsed as
// JSON, the write token on POSTs, and waiting for a started run to end.
#include <string>

#include "common/json.hpp"
#include "support/server_process.hpp"

namespace vt::test {

struct DataprepReply {
  int status = 0;
  Json body;  // the parsed answer, or the string "not JSON: " and the answer
};

// GET /qvl/local/dataprep/<target>.
DataprepReply dataprep_get(const ServerProcess& server, const std::string& target);
// POST /qvl/local/dataprep/<route> with `body` as sent; the token only when `with_token`.
DataprepReply dataprep_post(const ServerProcess& server, const std::string& route, const std::string& body,
                            bool with_token = true);
DataprepReply dataprep_post(const ServerProcess& server, const std::string& route, const Json& body);

// Polls a run's record until it is neither running nor retrying (a minute at most; a test
// failure and an empty object after that).
Json wait_for_run(const ServerProcess& server, const std::string& flow_id, const std::string& run_id);
// Starts a run of the saved flow and waits for its end.
Json run_flow(const ServerProcess& server, const std::string& flow_id);

}  // namespace vt::test
