#include "server/documents_routes.hpp"

#include <string>
#include <string_view>

namespace vt::server::documents_routes {
namespace {

constexpr std::string_view kBase = "/qvl/warehouse";

}  // namespace

Result get_warehouse(Request& request, Responder&) {
  const std::string rest = request.path.substr(kBase.size());
  // The launcher's start probe: answered at once, touching neither the disk nor the network.
  if (rest == "/plan") return Answer::of(200, Json{{"plan", nullptr}});
  if (rest == "/indexing") return Answer::of(200, Json{{"ok", true}, {"docs", Json::array()}});
  return Answer::of(200, Json::object());
}

}  // namespace vt::server::documents_routes
