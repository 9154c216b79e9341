/*
 * Reads steps out of flow JSON and settles its alternative spellings, so that callers ask for an
 * id, a type or settings without knowing which key held them. The readers build on each other:
 * operation_entries uses step_operations and step_type, and falls back to step_settings, which
 * itself looks into the operations. Missing or null entries give empty results instead of
 * exceptions. Several functions return pointers or references into the flow, which must outlive
 * them.
 */
#include "dataprep/engine/flow.hpp"

#include <array>

#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"

namespace vt::dataprep {

namespace {

// A value that counts as given: present, not null, and with a non-empty text form.
bool given(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && !it->is_null() && !text_form(*it).empty();
}

// A settings candidate from the operations: skipped when null, false, zero or empty.
bool filled(const Json& value) {
  // Stricter than given(): a number 0 or a false is passed over here, so that the search for
  // settings goes on to the next key.
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
  return false;
}

constexpr std::array<std::string_view, 18> transform_words = {
    "select", "where",  "filter", "replace", "split", "fill",   "clean",     "dedupe", "cast",
    "regex",  "combine", "sort",  "custom",  "derive", "group", "aggregate", "pivot",  "window"};

}  // namespace

std::vector<const Json*> activities_of(const Json& flow) {
  std::vector<const Json*> out;
  if (!flow.is_object()) return out;
  const auto it = flow.find("activities");
  if (it == flow.end() || !it->is_array()) return out;
  for (const auto& activity : *it) {
    if (activity.is_object()) out.push_back(&activity);
  }
  return out;
}

std::string step_id(const Json& activity) {
  const auto it = activity.find("operatorId");
  return it == activity.end() ? std::string() : text_form(*it);
}

std::string step_type(const Json& activity) {
  // The first key with a non-empty text wins, so an empty activityType beside a type of " API "
  // gives "api". The trimmed view points into a temporary text, which lives until this return
  // statement is finished.
  for (const char* key : {"activityType", "activity_type", "type"}) {
    if (given(activity, key)) return text::ascii_lower(text::trim_view(text_form(activity[key])));
  }
  return "";
}

std::string step_name(const Json& activity) {
  for (const char* key : {"name", "label"}) {
    if (given(activity, key)) return text_form(activity[key]);
  }
  return "";
}

std::vector<std::string> step_dependencies(const Json& activity) {
  const Json* list = nullptr;
  for (const char* key : {"dependencies", "depends_on"}) {
    const auto it = activity.find(key);
    // The search stops at the first key that is not null, so an empty `dependencies` list hides a
    // filled `depends_on`.
    if (it != activity.end() && !it->is_null()) {
      list = &*it;
      break;
    }
  }
  std::vector<std::string> out;
  if (list == nullptr) return out;
  // A lone value counts as a list of one: "depends_on": "a" gives the single dependency "a".
  if (!list->is_array()) return {text_form(*list)};
  for (const auto& entry : *list) out.push_back(text_form(entry));
  return out;
}

const Json& empty_object() {
  // Static, because callers keep the reference after the function returns.
  static const Json empty = Json::object();
  return empty;
}

const Json& step_operations(const Json& activity) {
  const auto it = activity.find("operations");
  return it != activity.end() && it->is_object() ? *it : empty_object();
}

const Json& step_settings(const Json& activity) {
  const auto it = activity.find("settings");
  // Returned whatever its JSON type, so the result is not certain to be an object.
  if (it != activity.end() && !it->is_null()) return *it;
  const Json& operations = step_operations(activity);
  // The step's own type word comes first. For type "file" with operations {"file": [], "settings":
  // {"path": "x"}}, the empty list is passed over and {"path": "x"} is returned.
  for (const std::string& key : {step_type(activity), std::string("call"), std::string("settings")}) {
    const auto entry = operations.find(key);
    if (entry == operations.end() || !filled(*entry)) continue;
    // front() needs a non-empty list, which filled() has just ensured.
    if (entry->is_array()) return entry->front();
    return *entry;
  }
  return empty_object();
}

std::vector<Json> statement_list(const Json& value) {
  std::vector<Json> out;
  if (value.is_object()) {
    out.push_back(value);
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (element.is_object()) out.push_back(element);
    }
  }
  return out;
}

// Compares exact lower-case words, the form step_type gives. A word not listed, the empty one
// included, makes the step a transform, so a misspelt source word ends up there too.
StepKind step_kind(std::string_view word) {
  if (word == "http_request" || word == "api") return StepKind::http_source;
  if (word == "file" || word == "import") return StepKind::file_source;
  if (word == "db_read" || word == "database" || word == "connection") return StepKind::database_source;
  if (word == "rows" || word == "inline") return StepKind::rows_source;
  if (word == "file_write" || word == "export" || word == "warehouse") return StepKind::file_destination;
  if (word == "db_write") return StepKind::database_destination;
  if (word == "http_sink") return StepKind::http_destination;
  if (word == "join" || word == "lookup") return StepKind::join;
  if (word == "append" || word == "union") return StepKind::append;
  if (word == "sql" || word == "query") return StepKind::sql;
  return StepKind::transform;
}

bool is_source(StepKind kind) {
  return kind == StepKind::http_source || kind == StepKind::file_source || kind == StepKind::database_source ||
         kind == StepKind::rows_source;
}

bool is_destination(StepKind kind) {
  return kind == StepKind::file_destination || kind == StepKind::database_destination ||
         kind == StepKind::http_destination;
}

bool is_transform_word(std::string_view word) {
  for (auto w : transform_words) {
    if (w == word) return true;
  }
  return false;
}

std::vector<std::pair<std::string, Json>> operation_entries(const Json& activity) {
  std::vector<std::pair<std::string, Json>> out;
  const Json& operations = step_operations(activity);
  for (const auto& [key, value] : operations.items()) {
    // "flatten" is tested apart because it is not one of the transform words. Other keys, such as
    // "call", are left out here. The order of the object is kept, and it is the order in which the
    // operations are given back.
    if (is_transform_word(key) || key == "flatten") out.emplace_back(key, value);
  }
  const std::string type = step_type(activity);
  // With type "filter" and operations holding just {"call": {...}}, no entry was collected above.
  // The step then becomes one filter whose settings are found under "call".
  if (out.empty() && is_transform_word(type)) out.emplace_back(type, step_settings(activity));
  return out;
}

}  // namespace vt::dataprep
