#include "dataprep/routes/route_list.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "dataprep/routes/route_parts.hpp"
#include "dataprep/routes/route_rules.hpp"
#include "dataprep/store/store_files.hpp"
#include "http/client_error.hpp"

namespace vt::dataprep {
namespace {

using server::Access;
using server::Answer;
using server::Match;
using server::Request;
using server::Responder;
using server::Result;
using server::Route;

using GetPart = Json (*)(const std::string& query);
using PostPart = Json (*)(const Json& body);

// A GET route: open, the piece given the raw query.
Route get(std::string_view path, GetPart part) {
  auto handler = [part](Request& request, Responder&) -> Result { return Answer::of(200, part(request.query)); };
  return {"GET", Match::exact, path, Access::open, handler, false, route_failure};
}

[[noreturn]] void refuse_non_object() { throw std::invalid_argument("the request body is not a JSON object"); }

// A POST route: the token asked, the piece given the body read by `read`, which must be a JSON
// object. With "repair": true (which the piece never sees) a store file found damaged on the way
// is set aside and started anew.
Route post_read_by(std::string_view path, PostPart part, Json (*read)(const std::string&)) {
  auto handler = [part, read](Request& request, Responder&) -> Result {
    Json body = read(request.body());
    if (!body.is_object()) refuse_non_object();
    std::optional<RepairDamagedFiles> repairing;
    if (body.value("repair", Json()) == Json(true)) repairing.emplace();
    body.erase("repair");
    return Answer::of(200, part(body));
  };
  return {"POST", Match::exact, path, Access::token, handler, false, route_failure};
}

Route post(std::string_view path, PostPart part) { return post_read_by(path, part, json_body); }

// The import route: its body may be a flow file as the user picked it, so text that is no JSON
// is answered with where it stops being JSON.
Route post_flow_file(std::string_view path, PostPart part) {
  return post_read_by(path, part, file_body);
}

// One route per name, each path the prefix and the name.
const std::vector<Route>& named_routes() {
  static const std::vector<Route> routes = {
      get("/qvl/local/dataprep/flows", get_flows),
      get("/qvl/local/dataprep/flow", get_flow_by_id),
      get("/qvl/local/dataprep/runs", get_runs),
      get("/qvl/local/dataprep/run", get_run_by_id),
      get("/qvl/local/dataprep/notices", get_notices),
      get("/qvl/local/dataprep/status", get_status),
      get("/qvl/local/dataprep/files", get_files),
      get("/qvl/local/dataprep/export", get_export),
      get("/qvl/local/dataprep/connections", get_connections),
      get("/qvl/local/dataprep/templates", get_templates),
      post("/qvl/local/dataprep/flow", post_flow),
      post("/qvl/local/dataprep/flow/delete", post_flow_delete),
      post("/qvl/local/dataprep/preview", post_preview),
      post("/qvl/local/dataprep/run", post_run),
      post("/qvl/local/dataprep/schedule", post_schedule),
      post("/qvl/local/dataprep/probe", post_probe),
      post("/qvl/local/dataprep/db/test", post_db_test),
      post("/qvl/local/dataprep/db/columns", post_db_columns),
      post("/qvl/local/dataprep/connection", post_connection),
      post("/qvl/local/dataprep/connection/delete", post_connection_delete),
      post_flow_file("/qvl/local/dataprep/import", post_import),
  };
  return routes;
}

// Every other path under the prefix: a name with more slashes around it reaches its route, any
// other name is unknown. A POST body that is no JSON is refused before the name is looked at.
Result other_path(Request& request, Responder& out) {
  const std::string path = std::string(kRoutePrefix) + route_name(request.path);
  if (const Route* named = server::find_route(named_routes(), request.method, path))
    return named->handler(request, out);
  if (request.method == "POST") json_body(request.body());
  throw server::NotFound("unknown");
}

}  // namespace

std::vector<Route> route_list() {
  std::vector<Route> routes = named_routes();
  routes.push_back({"GET", Match::prefix, kRoutePrefix, Access::open, other_path, false, route_failure});
  routes.push_back({"POST", Match::prefix, kRoutePrefix, Access::token, other_path, false, route_failure});
  return routes;
}

}  // namespace vt::dataprep
