#pragma once
// The save step: the items the user kept from a preview written into a collection folder of the
// My folder, with a summary report of them when asked for and signed in.
#include "common/json.hpp"

namespace vt::track {

// Reads {stage, keep: [urls], folder, report} and answers {ok: true, saved, failed, folder (the
// cleaned name), report ("", "done" or "failed")}. Only the first 50 kept addresses are
// handled. Throws when the collection folder cannot be made.
Json save_kept(const Json& body);

}  // namespace vt::track
