// The desktop program Veltrada.
#include <string>
#include <vector>

#include "app/launcher.hpp"

// argv[0], the program's own name, is skipped before the switches are parsed.
int main(int argc, char** argv) {
  vt::app::run_launcher(vt::app::parse_switches(std::vector<std::string>(argv + 1, argv + argc)));
}
