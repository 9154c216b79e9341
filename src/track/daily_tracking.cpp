/*
 * Keeps a list of web sites in the settings and pulls new items from them once a day.
 * schedule_site records a site, and the scheduler thread calls run_schedule_pass, which works on a
 * snapshot of the settings, runs discovery and preview for the due entries and has collect_items
 * save what could be fetched. Results gather in a map by address and go back into the settings in
 * one update at the end of the pass. An address is therefore the key of an entry throughout.
 */
#include "track/daily_tracking.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "common/wall_clock.hpp"
#include "track/collect_save.hpp"
#include "track/site_discovery.hpp"
#include "track/track_preview.hpp"
#include "track/track_settings.hpp"
#include "track/track_text.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/long_jobs.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/scan_cache.hpp"
#include "workspace/settings.hpp"

namespace vt::track {
namespace {

constexpr const char* kSchedules = "track_schedules";
constexpr double kDay = 86400;
constexpr std::size_t kUrlChars = 500;
constexpr std::size_t kSeenMost = 2000;
constexpr const char* kOnlyWebsites = "Only websites can be pulled on a schedule.";

// Signed in means that the stored account key is more than blanks.
bool signed_in() {
  return !vt::text::trim(server::secret_value(server::load_secrets(), server::kAccountKey)).empty();
}

// Keeps the first `most` values in order; a value that is no string is kept as its JSON text.
// Anything but an array gives an empty array.
Json as_strings(const Json& list, std::size_t most) {
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const Json& v : list) {
    if (out.size() == most) break;
    out.push_back(v.is_string() ? v.get<std::string>() : v.dump());
  }
  return out;
}

double number_or_zero(const Json& value) { return value.is_number() ? value.get<double>() : 0; }

// What a pass changed in one entry.
struct Progress {
  double next = 0;
  // Null until the turn finishes with new items, which tells write_back to leave the stored list
  // alone.
  Json seen;
  std::optional<double> last;
};

// One due entry's turn; `progress` holds its new `next` already and gains `seen` and `last`
// once its new items are handled.
void run_entry(const Json& entry, const TrackViews& views, double now, Progress& progress) {
  const std::string url = field_text(entry, "url");
  const ViewAnswer found = views.discover(Json{{"url", url}});
  // A failed discovery leaves `seen` and `last` untouched, so the entry simply waits for its next
  // time.
  if (found.status != 200) return;

  std::set<std::string> seen;
  const Json& old_seen = member(entry, "seen");
  if (old_seen.is_array())
    for (const Json& s : old_seen) seen.insert(text_of(s));
  Json fresh = Json::array();
  const Json& items = member(found.body, "items");
  if (items.is_array())
    for (const Json& item : items) {
      // Items beyond the limit are not added to what was seen, so they still count as new at a
      // later turn.
      if (fresh.size() == kMaxItems) break;
      const std::string item_url = field_text(item, "url");
      // The insert fails for an address seen earlier and also for one repeated within this
      // listing, so both are passed over.
      if (!item_url.empty() && seen.insert(item_url).second) fresh.push_back(item);
    }
  if (fresh.empty()) return;

  // An exception from here to the end of the saving leaves `progress.seen` null, so the same items
  // count as new again at the next turn.
  const ViewAnswer previewed = views.preview(Json{{"url", url}, {"items", fresh}});
  std::vector<std::string> keep;
  const Json& shown = member(previewed.body, "items");
  if (previewed.status == 200 && shown.is_array())
    for (const Json& item : shown)
      if (is_flag_set(item, "ok")) keep.push_back(field_text(item, "url"));
  if (!keep.empty()) {
    const auto dest = server::made_my_folder() / collection_folder_name(field_text(entry, "folder"));
    std::filesystem::create_directories(dest);
    collect_items(field_text(previewed.body, "stage"), keep, dest);
    server::shared::reset_scan_cache();
  }

  // Every new address joins what was seen, kept or refused, so nothing is offered twice.
  Json updated = as_strings(old_seen, SIZE_MAX);
  for (const Json& item : fresh) updated.push_back(field_text(item, "url"));
  // The oldest addresses stand at the front and go first: 1999 seen plus 3 new make 2002, so the
  // first two are erased. An erased address counts as new again if the site still lists it.
  if (updated.size() > kSeenMost) updated.erase(updated.begin(), updated.end() - kSeenMost);
  progress.seen = std::move(updated);
  progress.last = now;
}

void write_back(const std::map<std::string, Progress>& ran) {
  // The update works on the settings handed to the callback, not on the pass's snapshot. An entry
  // removed in the meantime is not brought back, and a changed folder stays, since only "next",
  // "seen" and "last" are set.
  server::update_config([&](Json& cfg) {
    Json& entries = cfg[kSchedules];
    if (!entries.is_array()) return;
    for (Json& entry : entries) {
      const auto it = ran.find(field_text(entry, "url"));
      if (!entry.is_object() || it == ran.end()) continue;
      entry["next"] = it->second.next;
      if (!it->second.seen.is_null()) entry["seen"] = it->second.seen;
      if (it->second.last) entry["last"] = *it->second.last;
    }
  });
}

}  // namespace

TrackViews program_views() {
  return {
      [](const Json& body) { return track_discover(body); },
      [](const Json& body) { return track_preview(body); },
  };
}

ViewAnswer schedule_site(const Json& body, double now) {
  if (!signed_in()) return {401, Json{{"ok", false}, {"error", "signin"}}};
  const std::string url = utf8::first_chars(vt::text::trim(field_text(body, "url")), kUrlChars);
  const std::string folder = collection_folder_name(field_text(body, "folder"));
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return {400, Json{{"ok", false}, {"error", kOnlyWebsites}}};
  // The caller's "seen" list becomes the starting point, so the first pass offers only what is not
  // in it. Nothing carries over from an earlier entry of the same address, "last" included.
  Json entry = {{"url", url},
                {"folder", folder},
                {"seen", as_strings(member(body, "seen"), kSeenMost)},
                {"next", now + kDay}};
  server::update_config([&](Json& cfg) {
    // The list is rebuilt without any entry of this address and the new one goes to the end, so
    // scheduling a site again never doubles it. A stored value that is no array is replaced.
    Json kept = Json::array();
    const Json& entries = member(cfg, kSchedules);
    if (entries.is_array())
      for (const Json& e : entries)
        if (field_text(e, "url") != url) kept.push_back(e);
    kept.push_back(entry);
    cfg[kSchedules] = std::move(kept);
  });
  return {200, Json{{"ok", true}}};
}

Json schedules_state() {
  const Json cfg = server::load_config();
  Json listed = Json::array();
  const Json& entries = member(cfg, kSchedules);
  if (entries.is_array())
    for (const Json& e : entries) {
      if (field_text(e, "url").empty()) continue;
      const Json& seen = member(e, "seen");
      const Json& last = member(e, "last");
      listed.push_back(Json{{"url", field_text(e, "url")},
                            {"folder", field_text(e, "folder")},
                            {"next", number_or_zero(member(e, "next"))},
                            {"last", last.is_number() ? last : Json()},
                            {"seen", seen.is_array() ? seen.size() : 0}});
    }
  return Json{{"signed_in", signed_in()}, {"schedules", std::move(listed)}};
}

bool run_schedule_pass(const TrackViews& views, double now) {
  const Json cfg = server::load_config();
  const Json& entries = member(cfg, kSchedules);
  if (!entries.is_array() || entries.empty() || !signed_in()) return false;

  std::map<std::string, Progress> ran;
  // Assigned at the first due entry, so a pass with nothing due starts no job, and declared
  // outside the loop so that it is held through the write-back.
  server::shared::LongJob job;
  for (const Json& entry : entries) {
    const std::string url = field_text(entry, "url");
    // A missing "next" reads as 0 and is due at once. A second entry of the same address gets no
    // turn of its own, but write_back gives it the same results.
    if (url.empty() || ran.count(url) || now < number_or_zero(member(entry, "next"))) continue;
    if (ran.empty()) job = server::shared::start_long_job(kTrackingJob);
    Progress& progress = ran[url];
    // Set before the turn, so an entry that throws also waits a day rather than being tried at the
    // next pass. The reference stays valid because map elements do not move.
    progress.next = now + kDay;
    try {
      run_entry(entry, views, now, progress);
    } catch (const std::exception& e) {
      log::line("track", "schedule: " + utf8::first_chars(utf8::repair(e.what()), 200));
    }
  }
  if (ran.empty()) return false;
  try {
    write_back(ran);
  } catch (const std::exception& e) {
    log::line("track", "schedule: " + utf8::first_chars(utf8::repair(e.what()), 200));
  }
  // True once an entry had its turn, even if the write-back failed and was only logged.
  return true;
}

void start_scheduler(TrackViews views, SchedulerTiming timing) {
  // The thread outlives this call, so it owns its copies of the views and the timing.
  std::thread([views = std::move(views), timing] {
    std::this_thread::sleep_for(timing.first);
    for (;;) {
      // An exception that left the thread's function would end the whole process, so a failed pass
      // is logged and the loop goes on.
      try {
        run_schedule_pass(views, wall_clock::now_seconds());
      } catch (const std::exception& e) {
        log::line("track", "schedule: " + utf8::first_chars(utf8::repair(e.what()), 200));
      }
      // The pause starts when a pass has ended, so passes of this thread never overlap, however
      // long one takes.
      std::this_thread::sleep_for(timing.every);
    }
  }).detach();
}

}  // namespace vt::track
