/*
 * Binds the Ask stream's GET path, matched exactly, to its handler.
 */
#include "ask/route_list.hpp"

#include "ask/ask_stream.hpp"

namespace vt::server::ask {

std::vector<Route> route_list() {
  return {{"GET", Match::exact, "/qvl/warehouse/ask/stream", Access::open, get_ask_stream}};
}

}  // namespace vt::server::ask
