// The run routes: the runs of a flow, one run with its live progress, the notices of failed
// runs and the status of data preparation.
#include <algorithm>

#include "common/input_values.hpp"
#include "common/url.hpp"
#include "dataprep/dataprep_context.hpp"
#include "dataprep/routes/route_parts.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/run_store.hpp"
#include "dataprep/store/store_folder.hpp"
#include "http/client_error.hpp"

namespace vt::dataprep {

namespace {

constexpr long long kDefaultRunsListed = 50;

// The query's `limit`: a whole number, below 1 counting as 1. Throws InputError otherwise.
long long runs_limit(const std::optional<std::string>& text) {
  if (!text) return kDefaultRunsListed;
  return input::read_count(Json(*text), "limit", kListLimits);
}

}  // namespace

Json running_flow_ids() {
  Json ids = Json::array();
  for (const auto& id : sched().running()) ids.push_back(id);
  return ids;
}

Json get_runs(const std::string& query) {
  const auto flow = url::query_value(query, "flow");
  const Json runs = list_runs(Json(flow.value_or("")), runs_limit(url::query_value(query, "limit")));
  return Json{{"runs", runs}, {"running", running_flow_ids()}};
}

Json get_run_by_id(const std::string& query) {
  const auto flow_id = url::query_value(query, "flow");
  const auto run_id = url::query_value(query, "id");
  const auto record = flow_id && run_id ? get_run(Json(*flow_id), Json(*run_id)) : std::nullopt;
  if (!record) throw server::NotFound("That run was not found.");
  Json answer = *record;
  const std::string status = answer.value("status", "");
  if (status == "running" || status == "retrying") {
    if (auto live = sched().live(*run_id)) answer["live"] = *live;
  }
  return answer;
}

Json get_notices(const std::string&) {
  Json notices = sched().notices();
  std::reverse(notices.begin(), notices.end());
  return Json{{"notices", notices}};
}

Json get_status(const std::string&) {
  return Json{{"ok", true}, {"secrets", backend_name()}, {"running", running_flow_ids()}, {"home", store_folder().string()}};
}

}  // namespace vt::dataprep
