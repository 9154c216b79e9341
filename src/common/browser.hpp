#pragma once
#include <string>

namespace vt::browser {

// Opens an address in the user's default browser: the program named by $BROWSER when set,
// else xdg-open. The address is passed as one argument, never through a shell. Throws
// std::system_error when no program can be started.
void open_url(const std::string& address);

}  // namespace vt::browser
