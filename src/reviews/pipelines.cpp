/*
 * Reads and changes the pipelines kept in the settings. Reading tolerates a missing or malformed
 * list and puts in the default pipeline, while values to be saved are checked strictly and refused
 * with RefusedChange. Both writers take the list afresh from the settings inside the update_config
 * callback, change it there and put it back whole.
 */
#include "reviews/pipelines.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/text.hpp"
#include "reviews/reviews_tables.hpp"
#include "workspace/settings.hpp"

namespace vt::reviews {
namespace {

// A missing or non-array member reads as an empty list, so callers can loop without checks.
Json configured(const Json& cfg) {
  auto it = cfg.find("pipelines");
  return it != cfg.end() && it->is_array() ? *it : Json::array();
}

bool has_id(const Json& entry, const std::string& id) {
  if (!entry.is_object()) return false;
  auto it = entry.find("id");
  return it != entry.end() && it->is_string() && it->get<std::string>() == id;
}

// The list with the default pipeline in it, first when it had to be added.
Json with_default(Json list) {
  if (std::none_of(list.begin(), list.end(), [](const Json& p) { return has_id(p, kDefaultPipelineId); }))
    list.insert(list.begin(), default_pipeline());
  return list;
}

std::string checked_trade(const Json& value) {
  if (!value.is_string() || !is_trade(value.get<std::string>())) throw RefusedChange("Unknown trade.");
  return value.get<std::string>();
}

// Keeps the codes find_metro knows, in the order given and without repeats. Unknown codes and
// non-strings are dropped silently; the request is refused only when nothing is left.
Json checked_states(const Json& value) {
  Json states = Json::array();
  if (value.is_array())
    for (const Json& code : value)
      if (code.is_string() && find_metro(code.get<std::string>()) &&
          std::find(states.begin(), states.end(), code) == states.end())
        states.push_back(code);
  if (states.empty()) throw RefusedChange("Pick at least one state.");
  return states;
}

// A value that is not a string differs from all three words, so get<std::string>() is reached only
// for a string.
std::string checked_schedule(const Json& value) {
  if (value != "off" && value != "weekly" && value != "monthly")
    throw RefusedChange("Schedule is off, weekly or monthly.");
  return value.get<std::string>();
}

// A number, or a text that is one number and nothing else.
std::optional<double> number_of(const Json& value) {
  // NAN stands for "no number" until the finite check at the end, which also turns away "inf" and
  // overflowing text such as "1e999".
  double n = NAN;
  if (value.is_number()) {
    n = value.get<double>();
  } else if (value.is_string()) {
    const std::string t = text::trim(value.get<std::string>());
    char* end = nullptr;
    n = std::strtod(t.c_str(), &end);
    // The parse must use up the whole trimmed text: " 12 " passes, "12abc" does not.
    if (t.empty() || end != t.c_str() + t.size()) n = NAN;
  }
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

int checked_cap(const Json& value) {
  const auto cap = number_of(value);
  if (!cap) throw RefusedChange("The cap is a number of calls.");
  // Clamped before the cast, because converting a double outside int's range is undefined. 250.9
  // becomes 250, -5 becomes 0 and a million becomes 100000.
  return static_cast<int>(std::clamp(std::trunc(*cap), 0.0, static_cast<double>(kMaxCap)));
}

}  // namespace

int cap_month(const Json& pipeline) {
  auto it = pipeline.find("cap_month");
  if (it == pipeline.end() || it->is_null() || (it->is_string() && text::is_blank(it->get<std::string>())))
    return kGoogleFreeMonth;
  const auto cap = number_of(*it);
  if (!cap) throw std::runtime_error("The pipeline's cap is not a number of calls.");
  // Wider than the clamp on saving, yet still within int, so a negative cap in the settings stays
  // negative. A cap of 0.5 is cut to 0 and so counts as the free amount.
  const double whole = std::clamp(std::trunc(*cap), -1e9, 1e9);
  return whole == 0 ? kGoogleFreeMonth : static_cast<int>(whole);
}

Json rp_configs() {
  Json list = Json::array();
  // Entries without a string id are left out of this list but not removed from the settings.
  for (const Json& entry : configured(server::load_config()))
    if (entry.is_object() && entry.contains("id") && entry["id"].is_string()) list.push_back(entry);
  return with_default(std::move(list));
}

// Gives the first match. The pointer leads into the caller's list, so it is valid only while that
// list lives unchanged.
const Json* find_pipeline(const Json& pipelines, const std::string& id) {
  for (const Json& p : pipelines)
    if (has_id(p, id)) return &p;
  return nullptr;
}

Json rp_save(const Json& body) {
  // Checked values are collected first, so a refusal is thrown before update_config is called.
  Json changes = Json::object();
  if (body.contains("trade")) changes["trade"] = checked_trade(body["trade"]);
  if (body.contains("states")) changes["states"] = checked_states(body["states"]);
  if (body.contains("schedule")) changes["schedule"] = checked_schedule(body["schedule"]);
  if (body.contains("cap_month")) changes["cap_month"] = checked_cap(body["cap_month"]);

  Json saved;
  server::update_config([&](Json& cfg) {
    Json list = with_default(configured(cfg));
    for (Json& p : list)
      if (has_id(p, kDefaultPipelineId)) {
        // Overwrites just the members that were sent; the others, such as last_run, keep their
        // values.
        for (const auto& [name, value] : changes.items()) p[name] = value;
        saved = p;
      }
    cfg["pipelines"] = std::move(list);
  });
  return saved;
}

void stamp_last_run(const Json& pipeline, const std::string& when) {
  const std::string id = pipeline.value("id", "");
  server::update_config([&](Json& cfg) {
    // Without with_default: stamping another pipeline does not write the default one into the
    // settings.
    Json list = configured(cfg);
    bool found = false;
    for (Json& p : list)
      if (has_id(p, id)) {
        p["last_run"] = when;
        found = true;
      }
    // Covers a pipeline that ran from the built-in default and was never saved; without this its
    // run time would be lost.
    if (!found) {
      Json added = pipeline;
      added["last_run"] = when;
      list.insert(list.begin(), std::move(added));
    }
    cfg["pipelines"] = std::move(list);
  });
}

}  // namespace vt::reviews
