#pragma once
// The channel analysis routes: starting a run. Its progress is served with the reviews state
// (under `channel`), whose source install_channel_state() sets.
#include <vector>

#include "http/route.hpp"

namespace vt::channel {

std::vector<server::Route> route_list();

// Makes the reviews state carry this process's channel analysis state.
void install_channel_state();

}  // namespace vt::channel
