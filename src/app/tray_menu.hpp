#pragma once
// The tray icon's menu, published on the session bus as a com.canonical.dbusmenu object for
// the tray host to draw: "Open Veltrada" and "Quit Veltrada".
#include <gio/gio.h>

#include <functional>

namespace vt::app {

struct TrayMenuActions {
  std::function<void()> open;  // "Open Veltrada"
  std::function<void()> quit;  // "Quit Veltrada"; called after the click has been answered
};

// Exports the menu at `path` on `connection`, dispatched in the calling thread's default main
// context. The actions live as long as the process. Returns false with `error` set on failure.
bool export_tray_menu(GDBusConnection* connection, const char* path, TrayMenuActions actions,
                      GError** error);

}  // namespace vt::app
