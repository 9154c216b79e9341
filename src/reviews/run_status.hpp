#pragma once
// The one status record of the reviews runs, which the page reads while a run goes, and the
// lock that lets one run at a time. Every call is safe from any thread; readers get copies.
#include <functional>
#include <mutex>

#include "common/json.hpp"

namespace vt::reviews {

// {"running": false} before the first run; the run's record with its progress while it goes;
// {"running": false, "last": the record} after it.
Json status_copy();
void set_status(Json status);
// Changes the record in place under its lock.
void change_status(const std::function<void(Json&)>& change);
bool run_going();
// Sets `starting` as the record unless a run is going, in one step; false when one is.
bool claim_start(Json starting);

// Held by a run from its start to its end; taken without waiting.
std::mutex& run_lock();

}  // namespace vt::reviews
