#pragma once
// Starting reviews runs on background threads, from the page and from the schedule.
#include <chrono>
#include <string>

#include "common/json.hpp"
#include "reviews/reviews_service.hpp"

namespace vt::reviews {

// Shows the run as starting and runs the pipeline on a new background thread with the stored
// Google key; afterwards the thread stamps last_run on the pipeline, whatever the outcome,
// and has the document scan look again. False (and nothing started) when a run is going.
bool launch_run(const Service& service, const Json& pipeline, bool fresh);

// The page's start: 404 "No such pipeline.", 409 "A run is already going.", 400 for a run that
// needs a key or more calls than the cap leaves (server::ClientError); else the run is
// launched and its plan answered.
Json rp_start(const std::string& id, bool fresh);

// Waits until every launched run thread has finished (at most `limit`); false on time-out.
bool wait_for_launched_runs(std::chrono::milliseconds limit);

}  // namespace vt::reviews
