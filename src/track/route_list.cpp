/*
 * Binds the tracking addresses to their handlers. Search, discover and preview go through
 * view_route, which reads the body, holds a long job while the view runs and turns its exceptions
 * into a 500 answer. Save, schedule and the list of schedules have small handlers of their own.
 * The table's order matters, since its last entry catches what the exact ones before it leave.
 */
#include "track/route_list.hpp"

#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "common/wall_clock.hpp"
#include "track/daily_tracking.hpp"
#include "track/topic_search.hpp"
#include "track/track_preview.hpp"
#include "track/track_save.hpp"
#include "track/track_text.hpp"
#include "workspace/long_jobs.hpp"
#include "http/request_body.hpp"

namespace vt::track {
namespace {

constexpr const char* kCouldNotSearch = "Couldn't search right now. Check your internet.";

server::Result answer(ViewAnswer view) { return server::Answer::of(view.status, std::move(view.body)); }

// A tracking view's own answers (refusals included) pass through; a failure while it runs is
// logged and answered 500.
server::Handler view_route(View view) {
  // The view is moved into the handler because the handler outlives this call.
  return [view = std::move(view)](server::Request& request, server::Responder&) -> server::Result {
    // Read before the job starts and outside the try, so an exception from reading the body is not
    // answered with the search message below.
    const Json body = body_object(request);
    // A discovery or preview may run for minutes: an update waits for it.
    const server::shared::LongJob job = server::shared::start_long_job(kTrackingJob);
    try {
      return answer(view(body));
    } catch (const std::exception& e) {
      // The detail goes to the log alone, repaired to valid UTF-8 before the cut to 300
      // characters; the caller gets the fixed sentence.
      log::line("track", utf8::first_chars(utf8::repair(e.what()), 300));
      return server::Answer::of(500, Json{{"ok", false}, {"error", kCouldNotSearch}});
    }
  };
}

server::Result post_save(server::Request& request, server::Responder&) {
  // Held until the handler returns, so the save is covered by the same kind of job as the views.
  const server::shared::LongJob job = server::shared::start_long_job(kTrackingJob);
  return server::Answer::of(200, save_kept(body_object(request)));
}

server::Result post_schedule(server::Request& request, server::Responder&) {
  return answer(schedule_site(body_object(request), wall_clock::now_seconds()));
}

server::Result get_schedules(server::Request&, server::Responder&) {
  return server::Answer::of(200, schedules_state());
}

server::Result unknown(server::Request&, server::Responder&) {
  return server::Answer::of(404, Json{{"error", "unknown"}});
}

}  // namespace

std::vector<server::Route> route_list() {
  // Fetched once per call; the handlers keep their own copies of the views.
  const TrackViews views = program_views();
  using server::Access;
  using server::Match;
  // The prefix entry has to stay last: placed earlier, it would answer 404 for the POST addresses
  // below it. It covers POST alone, so an unknown GET address is not answered here.
  return {
      {"POST", Match::exact, "/qvl/local/track/search", Access::token, view_route(track_search)},
      {"POST", Match::exact, "/qvl/local/track/discover", Access::token, view_route(views.discover)},
      {"POST", Match::exact, "/qvl/local/track/preview", Access::token, view_route(views.preview)},
      {"POST", Match::exact, "/qvl/local/track/save", Access::token, post_save},
      {"POST", Match::exact, "/qvl/local/track/schedule", Access::token, post_schedule},
      {"GET", Match::exact, "/qvl/local/track/schedules", Access::open, get_schedules},
      {"POST", Match::prefix, "/qvl/local/track/", Access::token, unknown},
  };
}

}  // namespace vt::track
