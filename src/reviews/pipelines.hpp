#pragma once
// The reviews pipelines of the settings file (`pipelines` in config.json): the list shown and
// run, changes to the default pipeline, and the time of each pipeline's last run.
#include <stdexcept>
#include <string>

#include "common/json.hpp"

namespace vt::reviews {

// A change the user asked for that cannot be saved; the message is the sentence to show.
class RefusedChange : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMaxCap = 100000;

// The pipeline's monthly cap: a missing, empty or zero cap counts as the free 1000; a number
// with a fraction is cut. Throws std::runtime_error for a value that is no number.
int cap_month(const Json& pipeline);

// The configured pipelines (objects with an id), with a copy of the default pipeline first
// when none has its id. Reads the settings without their lock.
Json rp_configs();

// The pipeline of that id in a list, or nullptr.
const Json* find_pipeline(const Json& pipelines, const std::string& id);

// Changes the default pipeline by any of `trade`, `states`, `schedule` and `cap_month` and
// writes the list to the settings; answers the default pipeline as saved. Every member is
// checked before anything is written: throws RefusedChange and saves nothing when one is
// refused.
Json rp_save(const Json& body);

// Stamps `when` as last_run on every configured pipeline with the pipeline's id, adding the
// pipeline with that stamp at the front when it is not configured yet.
void stamp_last_run(const Json& pipeline, const std::string& when);

}  // namespace vt::reviews
