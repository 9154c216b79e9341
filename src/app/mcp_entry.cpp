// The console program veltrada-mcp: an AI client starts it and speaks MCP over its standard
// streams. It logs to mcp-log.txt in the program data folder, serves the document tools from
// the files on disk and starts no server and no background work of its own.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/console_start.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/trust_store.hpp"
#include "mcp/stdio_transport.hpp"
#include "workspace/environment.hpp"


namespace {

// A failure before the transport runs: the client's console hears of it, and the log too
// when it is open already.
int fail_to_start(int console, const std::string& what) {
  const std::string text = "veltrada-mcp cannot start: " + what + "\n";
  [[maybe_unused]] const auto written = ::write(console, text.data(), text.size());
  return 1;
}

}  // namespace

int main() {
  const int console = ::dup(STDERR_FILENO);
  try {
    vt::mcp::start_log(vt::paths::program_data_dir());
  } catch (const std::exception& e) {
    return fail_to_start(console < 0 ? STDERR_FILENO : console, e.what());
  }
  // The HTTP client verifies TLS against the system's certificate bundle; without it the tools
  // that reach the vendor fail, but reading the files on this computer still works.
  if (auto problem = vt::trust_store::problem(vt::trust_store::system_ca_bundle()))
    vt::log::line("mcp", "system trust store is unavailable: " + *problem);
  try {
    vt::server::initialise();
  } catch (const std::exception& e) {
    vt::log::line("mcp", std::string("cannot start: ") + e.what());
    return fail_to_start(console < 0 ? STDERR_FILENO : console, e.what());
  }
  if (console >= 0) ::close(console);
  try {
    vt::mcp::run_stdio();
  } catch (const std::exception& e) {
    vt::log::line("mcp", std::string("stopped: ") + e.what());
    return 1;
  }
  return 0;
}
