#include "app/watch_rules.hpp"

#include <fstream>
#include <sstream>

#include "common/json_io.hpp"

namespace vt::app {

bool is_idle(double last_ping, double started_at, double now) {
  if (last_ping != 0) return now - last_ping > kIdleAfterPingS;
  return now - started_at > kIdleAfterStartS;
}

bool background_on(const std::filesystem::path& config) {
  std::ifstream in(config, std::ios::binary);
  if (!in) return true;
  std::ostringstream text;
  text << in.rdbuf();
  auto settings = json_io::parse(text.str());
  if (!settings || !settings->is_object()) return true;
  auto it = settings->find("background");
  return !(it != settings->end() && it->is_boolean() && !it->get<bool>());
}

}  // namespace vt::app
