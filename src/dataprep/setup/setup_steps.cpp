/*
 * Turns the short step list of a set-up call into the activities a flow stores. Each step's type
 * word is resolved through the aliases, its connector is checked, its settings are merged over
 * defaults, and its inputs, given as step numbers, become the operator ids of earlier activities.
 * Steps are handled strictly in order, because a step may refer only to activities already built.
 * The first problem throws a SetupError that names the step, so a caller gets either the full list
 * or nothing.
 */
#include "dataprep/setup/setup_steps.hpp"

#include <set>
#include <vector>

#include "common/crypto.hpp"
#include "common/input_values.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/ops/statement_reading.hpp"
#include "dataprep/setup/setup_error.hpp"

namespace vt::dataprep {
namespace {

// A get step takes no inputs, a save step feeds no other step, and a change step does both.
enum class Kind { get, change, save };

// A new type must be added to one of these three lists, or setup_step_type reports it as unknown.
// Its list also decides how build_activities treats its inputs.
const std::vector<std::string> kGetTypes = {"http_request", "db_read", "file", "rows"};
const std::vector<std::string> kChangeTypes = {"where", "select", "custom", "group", "join", "append",
                                               "flatten", "sort", "dedupe", "cast", "fill", "clean",
                                               "replace", "split", "combine", "regex", "pivot", "window"};
const std::vector<std::string> kSaveTypes = {"file_write", "db_write", "http_sink"};

// The targets must be real type names and not aliases themselves, because the lookup makes a
// single pass over this table.
const std::vector<std::pair<std::string, std::string>> kAliases = {
    {"api", "http_request"},    {"http", "http_request"},   {"database", "db_read"},
    {"db", "db_read"},          {"sql", "db_read"},         {"csv", "file"},
    {"xlsx", "file"},           {"excel", "file"},          {"open_file", "file"},
    {"read_file", "file"},      {"filter", "where"},        {"keep_rows", "where"},
    {"save_file", "file_write"}, {"write_file", "file_write"}, {"export", "file_write"},
    {"save_db", "db_write"},    {"write_db", "db_write"},   {"post", "http_sink"},
};

bool contains(const std::vector<std::string>& words, const std::string& word) {
  for (const auto& w : words)
    if (w == word) return true;
  return false;
}

// Expects a word that setup_step_type has accepted, since everything outside the get and save
// lists counts as a change step.
Kind kind_of(const std::string& type) {
  if (contains(kGetTypes, type)) return Kind::get;
  if (contains(kSaveTypes, type)) return Kind::save;
  return Kind::change;
}

// The blank url and table texts show the expected members but do not satisfy check_required, which
// treats blank as missing. file_write gets a usable path, so it needs no such check. Types without
// defaults, such as file and db_read, start from an empty object.
Json default_settings(const std::string& type) {
  if (type == "http_request")
    return Json{{"url", ""},
                {"request_type", "GET"},
                {"headers", Json::object()},
                {"auth", {{"kind", "none"}}},
                {"pagination", {{"enabled", true}, {"strategy", "auto"}, {"max_pages", 100}}}};
  if (type == "file_write") return Json{{"path", "My Veltrada/output.csv"}, {"mode", "replace"}};
  if (type == "db_write") return Json{{"url", ""}, {"table", ""}, {"mode", "append"}, {"keys", Json::array()}};
  if (type == "http_sink") return Json{{"url", ""}, {"request_type", "POST"}, {"send_as", "array"}};
  return Json::object();
}

// Used when a step gives no operations, and never merged with given ones. Most are a list with one
// row whose columns are blank; group is a single object that counts rows. Types without an entry,
// such as select or append, get an empty object.
Json default_operations(const std::string& type) {
  if (type == "where")
    return {{"where", Json::array({{{"columnName", ""}, {"operation", "EQUALS"}, {"value", ""}, {"logical", "AND"}}})}};
  if (type == "group")
    return {{"group",
             {{"columnName", Json::array()}, {"operation", "COUNT"}, {"value", "*"}, {"new_column_name", "count"}}}};
  if (type == "sort") return {{"sort", Json::array({{{"columnName", ""}, {"orderby", "ASC"}}})}};
  if (type == "cast")
    return {{"cast", Json::array({{{"columnName", ""}, {"data_type", "double"}, {"on_error", "null"}}})}};
  if (type == "pivot")
    return {{"pivot", Json::array({{{"operation", "PIVOT"},
                                    {"columnName", Json::array()},
                                    {"columnName_1", ""},
                                    {"value", ""},
                                    {"case", "SUM"}}})}};
  if (type == "window")
    return {{"window", Json::array({{{"operation", "ROW_NUMBER"},
                                     {"columnName", Json::array()},
                                     {"columnName_2", ""},
                                     {"orderby", "ASC"},
                                     {"new_column_name", "row_number"}}})}};
  if (type == "custom")
    return {{"custom", Json::array({{{"new_column_name", ""}, {"value_source", "manual"}, {"value", ""}}})}};
  if (type == "join")
    return {{"join", Json::array({{{"columnName_1", ""},
                                   {"columnName_2", ""},
                                   {"operation", "Inner Join (only matching rows)"}}})}};
  return Json::object();
}

// Objects merged member by member at any depth; any other given value replaces the default.
void merge_into(Json& base, const Json& given) {
  for (const auto& [key, value] : given.items()) {
    // Given pagination {"max_pages": 5} keeps the default enabled and strategy members, while a
    // given list, text or null replaces the default whole.
    if (value.is_object() && base.contains(key) && base[key].is_object()) {
      merge_into(base[key], value);
    } else {
      base[key] = value;
    }
  }
}

// Makes an id of "s" and six characters, drawing again while the id is taken. It is unique among
// `taken` only, and building the same steps again gives different ids.
std::string new_operator_id(const std::set<std::string>& taken) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (;;) {
    const std::string bytes = crypto::random_bytes(6);
    std::string id = "s";
    // A byte of 47 gives 47 % 36 = 11, the letter b. The byte must be unsigned, or values above
    // 127 could index before the table.
    for (const unsigned char byte : bytes) id += kDigits[byte % 36];
    if (!taken.count(id)) return id;
  }
}

// The first of the three keys with a text that is not blank wins, so a null or blank `type` still
// lets activityType count. The step must be an object.
std::string given_type(const Json& step) {
  for (const char* key : {"type", "activityType", "activity_type"}) {
    const auto it = step.find(key);
    if (it == step.end() || it->is_null()) continue;
    const std::string word = text::trim(text_form(*it));
    if (!word.empty()) return word;
  }
  return "";
}

// A setting that is present and says something: not null, not blank text, not an empty list or
// object, not false or 0.
bool has_setting(const Json& settings, const char* key) {
  const auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return false;
  if (it->is_string()) return !text::trim(it->get<std::string>()).empty();
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  // What is left here is a list or an object, which counts when it has members.
  return !it->empty();
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

std::string step_label(std::size_t n) { return "Step " + std::to_string(n); }

// Throws when the step's type needs a connector that this process lacks. Types without a row in
// the table, which are rows and the change steps, always pass.
void check_available(std::size_t n, const std::string& type, const SetupConnectors& available) {
  struct Need {
    // `flag` points to the member of SetupConnectors to test, so a new connector needs one more
    // row and no further branch.
    const char* type;
    bool SetupConnectors::*flag;
    const char* what;
    const char* instead;
  };
  static const Need kNeeds[] = {
      {"http_request", &SetupConnectors::http_source, "getting data from an API", "a file step"},
      {"db_read", &SetupConnectors::database_source, "reading a database", "a file step"},
      {"file", &SetupConnectors::file_source, "reading a file", "a rows step"},
      {"file_write", &SetupConnectors::file_destination, "saving to a file", "another save step"},
      {"db_write", &SetupConnectors::database_destination, "saving to a database", "a file_write step"},
      {"http_sink", &SetupConnectors::http_destination, "posting to an API", "a file_write step"},
  };
  for (const auto& need : kNeeds) {
    if (type != need.type || available.*need.flag) continue;
    throw SetupError(step_label(n) + " (" + type + "): " + need.what +
                     " is not available in this version of Veltrada yet. Use " + need.instead + " instead.");
  }
}

// Works on the settings after the defaults were merged in, so a default that says something counts
// as given.
void check_required(std::size_t n, const std::string& type, const Json& settings) {
  const std::string label = step_label(n);
  if (type == "http_request" && !has_setting(settings, "url"))
    throw SetupError(label + ": the API step needs settings.url.");
  if (type == "file" && !has_setting(settings, "path"))
    throw SetupError(label + ": the file step needs settings.path (a file in My Veltrada).");
  // A database is named by a URL, a host, a file path (SQLite) or a saved connection, for
  // reading and for saving alike.
  const bool names_database = has_setting(settings, "url") || has_setting(settings, "host") ||
                              has_setting(settings, "path") || has_setting(settings, "connection_id");
  if (type == "db_read") {
    if (!names_database)
      throw SetupError(label + ": the database step needs settings.url (postgres://..., mysql://..., sqlite path).");
    // Either one is enough for reading; saving further down accepts a table only.
    if (!has_setting(settings, "table") && !has_setting(settings, "query"))
      throw SetupError(label + ": the database step needs settings.table or settings.query.");
  }
  if (type == "db_write") {
    if (!names_database) throw SetupError(label + ": saving to a database needs settings.url.");
    if (!has_setting(settings, "table")) throw SetupError(label + ": saving to a database needs settings.table.");
  }
  if (type == "http_sink" && !has_setting(settings, "url"))
    throw SetupError(label + ": posting to an API needs settings.url.");
}

}  // namespace

SetupConnectors available_connectors(const EngineParts& parts) {
  // The values fill the result by position, so their order must match that of SetupConnectors. A
  // connector that is not set converts to false and makes its step type unavailable.
  const auto& c = parts.connectors;
  return {static_cast<bool>(c.fetch),      static_cast<bool>(c.read_database),  static_cast<bool>(c.read_file),
          static_cast<bool>(c.write_file), static_cast<bool>(c.write_database), static_cast<bool>(c.send)};
}

// Gives the type's own name, or an empty text for an unknown word: " CSV " becomes "csv" and then
// "file".
std::string setup_step_type(const std::string& word) {
  std::string type = text::ascii_lower(text::trim(word));
  // The loop runs on after a match; this is harmless because no target is an alias.
  for (const auto& [alias, target] : kAliases)
    if (type == alias) type = target;
  if (contains(kGetTypes, type) || contains(kChangeTypes, type) || contains(kSaveTypes, type)) return type;
  return "";
}

Json build_activities(const Json& steps, const SetupConnectors& available) {
  if (!steps.is_array() || steps.empty()) throw SetupError("Give at least one step.");
  // The sentence spells the limit out, so it must be changed together with kMaxSetupSteps.
  if (steps.size() > kMaxSetupSteps) throw SetupError("A flow can have up to 60 steps.");
  Json activities = Json::array();
  // Runs parallel to `activities`: entry k - 1 of both belongs to step k. Each is extended once at
  // the end of a pass, so inside the loop they cover earlier steps only.
  std::vector<Kind> kinds;
  std::set<std::string> ids;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const std::size_t n = index + 1;
    const Json& step = steps[index];
    const std::string label = step_label(n);
    if (!step.is_object()) throw SetupError(label + " must be an object.");
    const std::string word = given_type(step);
    const std::string type = setup_step_type(word);
    if (type.empty()) {
      throw SetupError(label + ": unknown step type '" + text::ascii_lower(word) +
                       "'. Get data: http_request, db_read, file. Change it: " + join_words(kChangeTypes) +
                       ". Save it: file_write, db_write, http_sink.");
    }
    check_available(n, type, available);
    const Kind kind = kind_of(type);

    Json settings = default_settings(type);
    // Settings that are no object are passed over and the defaults stand.
    if (const auto it = step.find("settings"); it != step.end() && it->is_object()) merge_into(settings, *it);
    // Given operations replace the defaults as a whole, since mixing them could leave blank
    // default rows beside real ones.
    const auto given_ops = step.find("operations");
    const Json operations = given_ops != step.end() && given_ops->is_object() && !given_ops->empty()
                                ? *given_ops
                                : default_operations(type);

    Json inputs;
    // `inputs` wins over `input` when both are present, and a single `input` of 2 is read as [2].
    if (const auto it = step.find("inputs"); it != step.end()) {
      inputs = *it;
    } else if (const auto one = step.find("input"); one != step.end()) {
      inputs = Json::array({*one});
    }
    // A null or empty `inputs` counts as not given, so a change or save step then takes the step
    // before it.
    const bool has_inputs = !inputs.is_null() && !(inputs.is_array() && inputs.empty());
    Json dependencies = Json::array();
    if (kind == Kind::get) {
      if (has_inputs) throw SetupError(label + " (" + type + ") gets data, so it has no inputs.");
    } else if (has_inputs) {
      // A bare number is accepted as a list of one.
      if (!inputs.is_array()) inputs = Json::array({inputs});
      for (const auto& input : inputs) {
        const auto k = input::whole_number_of(input);
        if (!k) throw SetupError(label + ": inputs must be step numbers, like [1, 2].");
        // Step 3 may name 1 or 2, but not 3 or 4. This rules out cycles and keeps the index into
        // `kinds` and `activities` in range.
        if (*k < 1 || *k >= static_cast<long long>(n))
          throw SetupError(label + ": input " + std::to_string(*k) + " must be an earlier step.");
        if (kinds[*k - 1] == Kind::save)
          throw SetupError(label + ": step " + std::to_string(*k) + " saves data and cannot feed another step.");
        // The stored link is the operator id, not the position. A repeated number is kept, so [1,
        // 1] gives a join its two inputs from the same step.
        dependencies.push_back(activities[*k - 1]["operatorId"]);
      }
    } else {
      // Without inputs the step follows the one before it, so file, where, file_write forms a
      // chain. The index test must come first, because back() on the empty list is undefined.
      if (index == 0 || kinds.back() == Kind::save)
        throw SetupError(label + " (" + type + ") needs a step before it that gives it rows.");
      dependencies.push_back(activities.back()["operatorId"]);
    }
    // A join without inputs has just the one link to the step before it and is refused here.
    if (type == "join" && dependencies.size() != 2)
      throw SetupError(label + ": a join needs exactly two inputs, like [1, 2].");
    if (type == "append" && dependencies.size() < 2)
      throw SetupError(label + ": stacking needs two or more inputs, like [1, 2].");
    check_required(n, type, settings);

    // The id is drawn after the step's checks and recorded at once, so that later steps cannot get
    // the same one.
    const std::string id = new_operator_id(ids);
    ids.insert(id);
    const auto name = step.find("name");
    // The name is optional: absent or null becomes an empty text, and a longer one is cut to its
    // first 80 characters.
    activities.push_back(Json{{"operatorId", id},
                              {"activityType", type},
                              {"name", name == step.end() || name->is_null() ? "" : utf8::first_chars(text_form(*name), 80)},
                              {"settings", settings},
                              {"operations", operations},
                              {"dependencies", dependencies}});
    kinds.push_back(kind);
  }
  return activities;
}

}  // namespace vt::dataprep
