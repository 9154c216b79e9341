#pragma once
// The channel analysis state that the reviews state carries under `channel`. The channel
// analysis registers where its state comes from; until it does, the state is that of an
// analysis that never ran.
#include <functional>

#include "common/json.hpp"

namespace vt::reviews {

using ChannelStateSource = std::function<Json()>;

// Installs the source of the channel state (safe from any thread).
void set_channel_state_source(ChannelStateSource source);

// The registered source's state, else idle_channel_state().
Json channel_state();

// {running: false, docs: [], per_video: 0.0011475, cap: 50}: no analysis has run.
Json idle_channel_state();

}  // namespace vt::reviews
