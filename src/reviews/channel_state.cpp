#include "reviews/channel_state.hpp"

#include <mutex>

namespace vt::reviews {
namespace {

// The expected labelling cost of one video in dollars, and the most videos of one listing.
constexpr double kPerVideoDollars = 0.0011475;
constexpr int kVideosPerChannel = 50;

std::mutex source_lock;
ChannelStateSource source;

}  // namespace

void set_channel_state_source(ChannelStateSource next) {
  std::lock_guard lock(source_lock);
  source = std::move(next);
}

Json channel_state() {
  ChannelStateSource current;
  {
    std::lock_guard lock(source_lock);
    current = source;
  }
  return current ? current() : idle_channel_state();
}

Json idle_channel_state() {
  return Json{{"running", false}, {"docs", Json::array()}, {"per_video", kPerVideoDollars},
              {"cap", kVideosPerChannel}};
}

}  // namespace vt::reviews
