// The desktop program Veltrada.
#include <csignal>
#include <cstdio>

#include "server/environment.hpp"
#include "server/server_main.hpp"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a client that goes away must not end the program
  try {
    vt::server::initialise();
  } catch (const vt::server::EnvironmentError& e) {
    std::fprintf(stderr, "veltrada: %s\n", e.what());
    return 2;
  }
  return vt::server::server_main();
}
