#include "dataprep/routes/route_list.hpp"

#include "dataprep/routes/routes.hpp"

namespace vt::dataprep {
namespace {

server::Result get_dataprep(server::Request& request, server::Responder&) {
  auto answer = get(request.path, request.query);
  return server::Answer::of(answer.status, std::move(answer.body));
}

server::Result post_dataprep(server::Request& request, server::Responder&) {
  auto answer = post(request.path, request.body());
  return server::Answer::of(answer.status, std::move(answer.body));
}

}  // namespace

std::vector<server::Route> route_list() {
  using server::Access;
  using server::Match;
  return {
      {"GET", Match::prefix, "/qvl/local/dataprep/", Access::open, get_dataprep},
      {"POST", Match::prefix, "/qvl/local/dataprep/", Access::token, post_dataprep},
  };
}

}  // namespace vt::dataprep
