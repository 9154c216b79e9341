#pragma once
// A reviews run: its plan (which states need a Google call, what it costs, whether it fits the
// monthly cap), the run itself (pull, tag, build reports) and whether a scheduled pipeline is
// due. A pipeline is {id, name, trade, states, schedule, cap_month, last_run}.
#include <string>

#include "common/json.hpp"
#include "common/wall_clock.hpp"
#include "reviews/places_client.hpp"
#include "reviews/reviews_store.hpp"

namespace vt::reviews {

// {calls, need, reuse, used_this_month, cap_month, fits_cap, google_free_month, est_cost}. A
// state is reused when its pull is younger than 30 days and `fresh` is false. When this
// month's ledger cannot be read, used_this_month and est_cost are null, fits_cap is false and
// `ledger_error` says why. Throws as cap_month does.
Json plan(const Store& store, const Json& pipeline, bool fresh = false);

// The sentence of a plan that does not fit the cap, as the run records it.
std::string over_cap_sentence(int needed, int used, int cap);

// Runs the pipeline on the calling thread: {ok: status is not "failed", run: the record}, or
// {ok: false, error: "A run is already going."} when another run holds the run lock. The
// record is added to the store's run list and the status record ends as {running: false, last}
// whatever fails.
Json run(Store& store, const Json& pipeline, const std::string& key, bool fresh = false,
         const places::Wait& wait = places::sleep_wait);

// Whether a "weekly" (7 days) or "monthly" (30 days) pipeline is due at `now`: always when it
// never ran (or its last_run is no date and time), else when that many whole days have passed.
bool due(const Json& pipeline, wall_clock::LocalTime now);

}  // namespace vt::reviews
