#include "common/connection_log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace vt::connection_log {

void note(std::string_view host, long port) {
  // Read once; the environment is set before any thread starts and never changed after.
  static const std::string path = [] {
    const char* value = std::getenv("VT_MV_NETLOG");
    return std::string(value ? value : "");
  }();
  if (path.empty()) return;
  static std::mutex lock;
  const std::string line = std::string(host) + ":" + std::to_string(port) + "\n";
  std::lock_guard<std::mutex> hold(lock);
  if (std::FILE* file = std::fopen(path.c_str(), "a")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

}  // namespace vt::connection_log
