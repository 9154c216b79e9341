// The desktop program as its installed build runs: output to log.txt and self-update on, through
// the same launcher as the program's own entry.
#include <string>
#include <vector>

#include "app/launcher.hpp"

int main(int argc, char** argv) {
  vt::app::run_launcher(vt::app::parse_switches(std::vector<std::string>(argv + 1, argv + argc)),
                        /*packaged=*/true);
}
