#include "workspace/update_state.hpp"

#include <mutex>

namespace vt::server::shared {
namespace {

std::mutex update_mutex;
std::optional<std::string> update_version;

}  // namespace

std::optional<std::string> update_ready() {
  std::lock_guard lock(update_mutex);
  return update_version;
}

void set_update_ready(std::optional<std::string> version) {
  std::lock_guard lock(update_mutex);
  update_version = std::move(version);
}

Event& update_now() {
  static Event event;
  return event;
}

}  // namespace vt::server::shared
