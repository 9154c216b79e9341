// A small program for tests: repeatedly changes one key of the settings file or of the
// secrets file, as another process (or a process that gets killed) would.
// Usage: store_writer config|secrets HOME KEY COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"
#include "workspace/settings.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string kind = argv[1];
  auto e = vt::server::read_environment();
  e.home = argv[2];
  e.config = e.home / "config.json";
  e.secrets = e.home / "secrets.json";
  vt::server::initialise(e);
  const std::string key = argv[3];
  const int count = std::atoi(argv[4]);
  const std::string padding(20000, 'x');  // big enough that a torn write would show
  for (int i = 1; i <= count; ++i) {
    if (kind == "config")
      vt::server::update_config([&](vt::Json& cfg) { cfg[key] = {{"n", i}, {"pad", padding}}; });
    else
      vt::server::update_secrets([&](vt::Json& sec) { sec[key] = key + "-" + std::to_string(i); });
  }
  std::puts("done");
  return 0;
}
