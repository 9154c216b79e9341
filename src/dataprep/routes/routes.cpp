/*
 * Answers data-prep GET and POST requests by route name and turns failures into JSON answers. The
 * path is first cut down to its route name; a GET then goes through a chain of comparisons, a POST
 * through a table of handlers that take the parsed body. Both run inside one guard, so a
 * std::exception thrown on the way becomes a 400 or a 500 instead of reaching the caller. A POST
 * body that is no JSON is answered before the guard, and so is not logged. Flows, runs and live
 * progress are asked for anew at each request.
 */
#include "dataprep/routes/routes.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/routes/route_parts.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/flow_store.hpp"
#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_folder.hpp"

namespace vt::dataprep {

namespace {

// No slash at the end: the one that follows in a path is trimmed off by route_of.
constexpr std::string_view kPrefix = "/qvl/local/dataprep";
// Counted in bytes, as utf8::first_bytes takes it.
constexpr std::size_t kFailureChars = 200;

// "/qvl/local/dataprep/db/test/" loses the prefix, then the outer slashes, and gives "db/test";
// the inner slash stays, as the POST table's keys need it. A path without the prefix is only
// trimmed.
std::string route_of(const std::string& path) {
  std::string route = path.rfind(kPrefix, 0) == 0 ? path.substr(kPrefix.size()) : path;
  return std::string(text::trim_chars(route, "/"));
}

// The ids come from the scheduler's std::set, already in ascending order, so nothing is sorted
// here.
Json sorted_running() {
  Json ids = Json::array();
  for (const auto& id : sched().running()) ids.push_back(id);
  return ids;
}

RouteAnswer not_found(const char* sentence) { return {404, Json{{"error", sentence}}}; }

// A whole number of at least 1 from a query value; anything else is a failure of the request.
long long positive_count(const std::optional<std::string>& text, long long fallback) {
  if (!text) return fallback;
  std::size_t used = 0;
  const long long value = std::stoll(*text, &used);
  // stoll stops at the first character that is no digit: "10abc" gives 10 with 2 of 5 characters
  // used, and is refused here.
  if (used != text->size()) throw std::invalid_argument("invalid literal for a whole number: '" + *text + "'");
  // "0" and "-5" are no failure; they count as 1.
  return std::max(1LL, value);
}

RouteAnswer get_flow_route(const std::optional<std::string>& id) {
  // A missing id and an unknown one both end as the same 404.
  const auto flow = id ? get_flow(Json(*id)) : std::nullopt;
  if (!flow) return not_found("That flow was not found.");
  Json answer = *flow;
  answer["schedule_text"] = describe(answer.value("schedule", Json::object()));
  return {200, answer};
}

RouteAnswer get_run_route(const std::optional<std::string>& flow_id, const std::optional<std::string>& run_id) {
  const auto record = flow_id && run_id ? get_run(Json(*flow_id), Json(*run_id)) : std::nullopt;
  if (!record) return not_found("That run was not found.");
  Json answer = *record;
  const std::string status = answer.value("status", "");
  // Only an unfinished run can have live progress. The run may end between the two reads, and then
  // the answer has no "live" member.
  if (status == "running" || status == "retrying") {
    if (auto live = sched().live(*run_id)) answer["live"] = *live;
  }
  return {200, answer};
}

// The list of flows, each with the words that describe its schedule.
Json flows_with_schedule_text() {
  Json flows = list_flows();
  for (auto& flow : flows) flow["schedule_text"] = describe(flow.value("schedule", Json::object()));
  return flows;
}

RouteAnswer get_notices() {
  Json notices = sched().notices();
  // The scheduler appends, so its newest notice is last; the answer has the newest first.
  std::reverse(notices.begin(), notices.end());
  return {200, Json{{"notices", notices}}};
}

RouteAnswer get_route(const std::string& route, const std::string& query) {
  const auto value = [&query](const char* name) { return url::query_value(query, name); };
  if (route == "flows") return {200, Json{{"flows", flows_with_schedule_text()}, {"running", sorted_running()}}};
  if (route == "flow") return get_flow_route(value("id"));
  if (route == "runs") {
    const auto flow = value("flow");
    const Json runs = list_runs(Json(flow.value_or("")), positive_count(value("limit"), 50));
    return {200, Json{{"runs", runs}, {"running", sorted_running()}}};
  }
  if (route == "run") return get_run_route(value("flow"), value("id"));
  if (route == "notices") return get_notices();
  if (route == "status") {
    return {200, Json{{"ok", true},
                      {"secrets", backend_name()},
                      {"running", sorted_running()},
                      {"home", store_folder().string()}}};
  }
  if (route == "files") return {200, Json{{"files", list_readable_files(my_folder(), value("path"))}}};
  if (route == "export") return get_export(value("id"));
  if (route == "connections") return get_connections();
  return {404, Json{{"error", "unknown"}}};
}

RouteAnswer post_route(const std::string& route, const Json& body) {
  // Built at the first call and shared by later ones; C++ makes that first build safe when threads
  // race.
  static const std::map<std::string, std::function<RouteAnswer(const Json&)>> routes = {
      {"flow", post_flow},
      {"flow/delete", post_flow_delete},
      {"preview", post_preview},
      {"run", post_run},
      {"schedule", post_schedule},
      {"probe", post_probe},
      {"db/test", post_db_test},
      {"db/columns", post_db_columns},
      {"connection", post_connection},
      {"connection/delete", post_connection_delete},
      {"import", post_import},
  };
  const auto found = routes.find(route);
  if (found == routes.end()) return {404, Json{{"error", "unknown"}}};
  // Handlers may rely on an object. This comes after the lookup, so an unknown route is a 404
  // whatever its body holds.
  if (!body.is_object()) throw std::invalid_argument("the request body is not a JSON object");
  return found->second(body);
}

// Step errors are the user's to mend and go back as they are; any other failure is logged and
// answered with the start of its text.
RouteAnswer guarded(const char* method, const std::string& route, const std::function<RouteAnswer()>& answer) {
  // Catch clauses are tried in order, so StepError has to stand before the general one to keep its
  // 400.
  try {
    return answer();
  } catch (const StepError& error) {
    return {400, Json{{"error", error.what()}}};
  } catch (const std::exception& error) {
    const std::string text = error.what();
    // The log gets the full text, the answer only its start.
    data_prep_log()(std::string("[dataprep] ") + method + " " + route + ": " + text);
    return {500, Json{{"error", "Something went wrong: " + utf8::first_bytes(text, kFailureChars)}}};
  }
}

}  // namespace

RouteAnswer get(const std::string& path, const std::string& query) {
  const std::string route = route_of(path);
  return guarded("GET", route, [&] { return get_route(route, query); });
}

RouteAnswer post(const std::string& path, const std::string& body) {
  const std::string route = route_of(path);
  Json parsed = Json::object();
  if (!body.empty()) {
    auto value = json_io::parse(body);
    if (!value) return {400, Json{{"error", "bad json"}}};
    parsed = std::move(*value);
  }
  // The lambda holds references to locals; that works because guarded calls it before it returns.
  return guarded("POST", route, [&] { return post_route(route, parsed); });
}

}  // namespace vt::dataprep
