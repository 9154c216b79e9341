/*
 * Forwards data-prep requests by path, with the query for a GET and the body for a POST, and wraps
 * the returned status and body as the server's answer.
 */
#include "server/dataprep_routes.hpp"

#include "dataprep/routes.hpp"

namespace vt::server::dataprep_routes {

Result get_dataprep(Request& request, Responder&) {
  auto answer = dataprep::get(request.path, request.query);
  return Answer::of(answer.status, std::move(answer.body));
}

Result post_dataprep(Request& request, Responder&) {
  auto answer = dataprep::post(request.path, request.body());
  return Answer::of(answer.status, std::move(answer.body));
}

}  // namespace vt::server::dataprep_routes
