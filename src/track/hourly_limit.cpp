/*
 * Limits uses per hour with a sliding window kept as a list of times in a file. count_use reads
 * the list, drops what has aged out, and either refuses or appends the new time and writes it
 * back; search_rate_ok applies this to one account.
 */
#include "track/hourly_limit.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "common/atomic_write.hpp"
#include "common/json_io.hpp"
#include "common/wall_clock.hpp"
#include "track/stage_folder.hpp"
#include "track/track_settings.hpp"

namespace vt::track {
namespace {

constexpr double kWindowSeconds = 3600;

std::mutex& limits_mutex() {
  static std::mutex mutex;
  return mutex;
}

Json read_times(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::array();
  std::ostringstream text;
  text << in.rdbuf();
  std::optional<Json> parsed = json_io::parse(text.str());
  return parsed && parsed->is_array() ? *parsed : Json::array();
}

}  // namespace

bool count_use(const std::filesystem::path& file, std::size_t limit, double now) {
  // Held across reading and writing, so two threads cannot both see 29 of 30 uses and both be let
  // through.
  std::lock_guard lock(limits_mutex());
  Json recent = Json::array();
  for (const Json& t : read_times(file))
    if (t.is_number() && now - t.get<double>() < kWindowSeconds) recent.push_back(t);
  // A refused try is not recorded, so repeated tries do not lengthen the wait.
  if (recent.size() >= limit) return false;
  recent.push_back(now);
  write_file_atomic(file, json_io::encode_answer(recent), 0600);
  return true;
}

bool search_rate_ok(std::string_view account) {
  return count_use(stage_dir(account) / "srate.json", kSearchesPerHour, wall_clock::now_seconds());
}

}  // namespace vt::track
