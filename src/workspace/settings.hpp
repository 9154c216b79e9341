#pragma once
// The settings file config.json in the home folder, shared by every subsystem. Each writer
// changes only its own keys and writes the whole object back; keys it does not know survive.
#include <functional>
#include <mutex>

#include "common/json.hpp"

namespace vt::server {

// The settings object; {"folders": []} when the file is missing, unreadable, not JSON or not
// an object. Reads the file on every call and takes no lock.
Json load_config();

// Writes the whole object (indent 2, ASCII only) beside the target and renames it over
// config.json in one step, creating the home folder when missing. Throws on failure.
void save_config(const Json& cfg);

// The settings lock: every writer holds it from its load to its save, and never across
// network or slow work.
std::mutex& config_lock();

// The read-change-write that every writer uses: under the settings lock, loads the settings,
// lets `change` edit them, saves them and returns what was saved. A file that exists but
// cannot be parsed is first kept aside as "config.json.broken-<time>" (with a log line), so
// that a typo never silently wipes the user's settings; a file that cannot be read at all
// stops the write with an exception.
Json update_config(const std::function<void(Json&)>& change);

}  // namespace vt::server
