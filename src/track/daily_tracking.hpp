#pragma once
// Daily tracking: web sites recorded in the settings under "track_schedules", pulled again
// once a day by the tracking scheduler, which saves only the items it has not offered before.
#include <chrono>
#include <functional>

#include "common/json.hpp"
#include "track/topic_search.hpp"

namespace vt::track {

// The kind of long job that tracking's previews, saves and passes count as.
inline constexpr const char* kTrackingJob = "research tracking";

// The two views a pass runs; the program's are site discovery and the preview. A view may
// throw: that entry's turn ends without a change to what it has seen.
using View = std::function<ViewAnswer(const Json& body)>;
struct TrackViews {
  View discover;
  View preview;
};
TrackViews program_views();

// The schedule route: reads {url, folder, seen} and records the site (replacing an entry of the
// same address) to be pulled a day after `now`. 401 {ok: false, error: "signin"} when no
// account is signed in, 400 for an address that is no web site.
ViewAnswer schedule_site(const Json& body, double now);

// What the tracking screen shows of daily tracking: {signed_in, schedules: [{url, folder, next,
// last (null until a pass found new items), seen (how many addresses)}]} in settings order.
Json schedules_state();

// One pass over the entries that are due at `now`: each gets its next time a day on, and each
// whose discovery finds items not seen before has them previewed, the fetched ones saved into
// its folder, and all of them added to what it has seen. An entry that fails is logged and
// leaves the others' progress alone; the finished entries are written back into the settings
// as they are then on disk (matched by address), so an entry changed meanwhile is kept.
// Skipped without entries or without a signed-in account. Answers whether anything changed.
bool run_schedule_pass(const TrackViews& views, double now);

struct SchedulerTiming {
  std::chrono::milliseconds first{std::chrono::seconds(600)};  // from the start to the first pass
  std::chrono::milliseconds every{std::chrono::seconds(600)};  // between passes
};

// Starts the tracking scheduler's thread, which runs a pass after `first` and then after every
// `every`, for the life of the process.
void start_scheduler(TrackViews views = program_views(), SchedulerTiming timing = {});

}  // namespace vt::track
