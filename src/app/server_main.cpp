#include "app/server_main.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "app/route_table.hpp"
#include "backup/backup_pass.hpp"
#include "channel/route_list.hpp"
#include "common/elastic_pool.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "companion/montavo_local.hpp"
#include "dataprep/dataprep_context.hpp"
#include "http/http_listener.hpp"
#include "research/research_index.hpp"
#include "reviews/reviews_scheduler.hpp"
#include "track/daily_tracking.hpp"
#include "track/track_settings.hpp"
#include "workspace/environment.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/scan_cache.hpp"

namespace vt::server {
namespace {

// Background work of the features, started in this order once the home folder exists and
// before the server listens: research index warm-up, backup loop, reviews scheduler, tracking
// scheduler, data-prep routes and scheduler, then the companion app's delayed start. Each
// feature adds its start here when it is built.
// Starts the companion app 3 seconds after launch, so that opening the workspace is not slowed
// down; a failure is left for the first request to retry.
void start_companion_warm_up(const std::filesystem::path& home) {
  std::thread([home] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    companion::StartResult started = companion::start(home);
    if (!started.ok) log::line("montavo", "warm start failed: " + started.error);
  }).detach();
}

void start_background_work() {
  track::settings();  // read while no other thread can change the environment
  const Environment& e = env();
  // Set while no other thread runs, as the companion app reads it and getenv is not safe
  // against a concurrent setenv.
  companion::prepare_environment(e.home);
  start_research_warm_up();
  reviews::start_scheduler();
  track::start_scheduler();
  channel::install_channel_state();
  dataprep::init(e.home, real_my_folder(), dataprep::log_to_stderr);
  dataprep::on_files_written(shared::reset_scan_cache);
  dataprep::start_scheduler();
  start_companion_warm_up(e.home);
  backup::start_backup_thread();
}

// Every connection and every document being read holds a descriptor; the soft limit (often
// 1024) would run out long before the hard one.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    log::line("local", "cannot raise the open-file limit to " + std::to_string(limit.rlim_max));
}

}  // namespace

BoundListeners bind_listeners() {
  raise_open_file_limit();
  const Environment& e = env();
  // Both addresses are bound before either is served, so that a failing extra address never
  // leaves the loopback one bound but unanswered.
  const RequestHandler answer = [](Request& request, Responder& out) {
    handle_request(request, out);
  };
  BoundListeners bound;
  bound.loopback = std::make_unique<Listener>("127.0.0.1", e.port, false, answer);
  if (!e.extra_bind.empty()) bound.extra = std::make_unique<Listener>(e.extra_bind, e.port, true, answer);
  return bound;
}

int serve_listeners(BoundListeners bound) {
  const Environment& e = env();
  std::error_code ec;
  std::filesystem::create_directories(e.home, ec);
  if (ec) {
    // Returning closes the listeners, so that nobody waits on a port that is never answered.
    log::line("local", "cannot create the home folder " + e.home.string() + ": " + ec.message());
    return 1;
  }

  start_background_work();

  // Never destroyed: the process ends at once, with connections still being served.
  static ElasticPool& pool = *new ElasticPool();
  if (bound.extra) {
    log::line("local", "also listening on " + e.extra_bind +
                           "; only this computer's own addresses are answered there");
    std::thread([listener = bound.extra.release()] { listener->serve(pool); }).detach();
  }
  std::printf("Veltrada local on http://127.0.0.1:%d/workspace#warehouse\n", e.port);
  std::fflush(stdout);
  bound.loopback->serve(pool);
}

int server_main() {
  BoundListeners bound;
  try {
    bound = bind_listeners();
  } catch (const std::exception& error) {
    log::line("local", "cannot listen on port " + std::to_string(env().port) + ": " + error.what());
    return 1;
  }
  return serve_listeners(std::move(bound));
}

}  // namespace vt::server
