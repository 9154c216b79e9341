#pragma once
#include <string>

namespace vt::app {

// Shows `text` in a message box titled "Veltrada" with an information icon and an OK button,
// and returns when it is closed: zenity, else xmessage, when a display is set. Where no box can
// be shown (no display, no helper, or the helper failed) the text goes to standard output.
void message(const std::string& text);

}  // namespace vt::app
