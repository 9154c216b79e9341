#pragma once
// The tray icon: a status-notifier item on the D-Bus session bus, drawn by the desktop's tray
// host. Its name is "Veltrada", its tooltip "Veltrada is running", and its menu holds
// "Open Veltrada" and "Quit Veltrada".
#include <functional>

namespace vt::app {

// Shows the icon from a daemon thread that runs its event loop, and returns at once.
// Activating the icon (its default action) and "Open Veltrada" run `open` on that thread;
// "Quit Veltrada" ends the process at once. Any failure (no icon image, no session bus, no tray
// host) is logged as "tray not shown: " and the reason, and the program goes on without an
// icon; a tray host that appears later gets the icon then.
void start_tray(std::function<void()> open);

}  // namespace vt::app
