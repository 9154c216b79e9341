/*
 * Shows a status-notifier icon by exporting an item object and its menu on a private session bus
 * connection and then giving the tray host the item's bus name. start_tray loads the images and
 * hands one Tray to a detached thread; from then on the bus callbacks and the reconnect timer
 * share it in that thread's main context, without a lock. publish sets up a connection from
 * scratch. When the bus closes, on_bus_closed clears the connection state and a timer calls
 * publish until it succeeds. The host is watched separately, so the icon is registered whenever
 * one appears.
 */
#include "app/tray.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher_log.hpp"
#include "app/tray_image.hpp"
#include "app/tray_menu.hpp"

namespace vt::app {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

constexpr guint kReconnectSeconds = 2;

// Everything the icon's callbacks need; lives as long as the process.
struct Tray {
  std::function<void()> open;
  // Filled before the thread starts and unchanged afterwards, so a reconnect publishes the same
  // images.
  std::vector<IconPixmap> pixmaps;
  GDBusConnection* bus = nullptr;  // a connection of our own, never the shared one
  guint watch = 0;                 // the watch of the tray host's name on `bus`
  std::string name;                // our well-known name on the bus
  // True from the host's acceptance of the icon until the host or the bus goes away.
  bool shown = false;
  // Set by the first report and not cleared again, so later failures stay out of the log.
  bool reported = false;
  bool lost = false;  // the bus went away and no new one has been reached yet
};

void report_not_shown(Tray& tray, const std::string& reason) {
  if (tray.reported) return;
  tray.reported = true;
  launcher_log("tray not shown: " + reason);
}

// Returns a floating reference, which the enclosing variant or the D-Bus reply takes over. An
// empty list still gives a valid empty array, because the builder is given the full type.
GVariant* pixmap_array(const std::vector<IconPixmap>& pixmaps) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : pixmaps)
    g_variant_builder_add(&list, "(ii@ay)", p.width, p.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(),
                                                    p.argb.size(), 1));
  return g_variant_builder_end(&list);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                          const char* name, GError** error, gpointer data) {
  const auto& tray = *static_cast<Tray*>(data);
  auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id") || is("Title")) return g_variant_new_string("Veltrada");
  if (is("Status")) return g_variant_new_string("Active");
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("IconName") || is("OverlayIconName") || is("AttentionIconName") ||
      is("AttentionMovieName"))
    return g_variant_new_string("");
  if (is("IconPixmap")) return pixmap_array(tray.pixmaps);
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) return pixmap_array({});
  if (is("ToolTip"))
    return g_variant_new("(s@a(iiay)ss)", "", pixmap_array({}), "Veltrada is running", "");
  if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);
  if (is("Menu")) return g_variant_new_object_path(kMenuPath);
  // A property added to the XML needs a branch above as well, or reading it ends in this error.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant*, GDBusMethodInvocation* call, gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  // The answer is sent before the action runs, so the tray host does not wait for `open`. The
  // other methods are accepted and do nothing more.
  g_dbus_method_invocation_return_value(call, nullptr);
  // Activating the icon runs the menu's default item, "Open Veltrada".
  if (std::strcmp(method, "Activate") == 0) tray.open();
}

[[noreturn]] void quit_now(Tray& tray) {
  if (tray.bus) g_dbus_connection_flush_sync(tray.bus, nullptr, nullptr);  // the click's answer goes out
  // _exit skips the C library's own cleanup, so buffered output has to be flushed by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A null reply means that `error` is set; it is owned here and freed after its message is copied
  // into the report.
  if (!reply) {
    report_not_shown(tray, std::string("the tray host refused the icon: ") + error->message);
    g_error_free(error);
    return;
  }
  g_variant_unref(reply);
  tray.shown = true;
}

// Runs for a host that is already there when the watch starts and again for each later one, so a
// restarted host gets the icon back. The call is asynchronous, and on_registered records its
// outcome.
void on_watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", tray.name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered, &tray);
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  // The watch also calls this at its start when no host is there, which is the case worth
  // reporting. A host that leaves after showing the icon is not logged.
  if (!tray.shown)
    report_not_shown(tray, "no tray host on the session bus (no org.kde.StatusNotifierWatcher)");
  tray.shown = false;
}

bool publish(Tray& tray, bool quiet);

gboolean on_reconnect_tick(gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  // Continuing keeps the same timer for another attempt; removing it after a success leaves later
  // losses to on_bus_closed, which makes a new one.
  if (!publish(tray, /*quiet=*/true)) return G_SOURCE_CONTINUE;
  tray.lost = false;
  return G_SOURCE_REMOVE;
}

// The session bus went away (its daemon ended, the session was left): the program goes on,
// says so once, and publishes the icon again as soon as a bus answers.
void on_bus_closed(GDBusConnection* bus, gboolean, GError*, gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  // A late signal from an earlier connection must not tear down the current one.
  if (bus != tray.bus) return;
  // The watch belongs to the closed connection; publish creates a new one, so keeping this one
  // would leave two sets of callbacks.
  if (tray.watch != 0) g_bus_unwatch_name(tray.watch);
  tray.watch = 0;
  tray.shown = false;
  g_object_unref(tray.bus);
  tray.bus = nullptr;
  if (!tray.lost) launcher_log("session bus lost; the tray icon comes back when a session bus answers again");
  tray.lost = true;
  GSource* retry = g_timeout_source_new_seconds(kReconnectSeconds);
  g_source_set_callback(retry, on_reconnect_tick, &tray, nullptr);
  // The timer must be attached to this thread's context, as the default one is not run by this
  // thread's loop. The context then holds its own reference, so the local one can be dropped.
  g_source_attach(retry, g_main_context_get_thread_default());
  g_source_unref(retry);
}

// The reason logged when the icon cannot be published; nothing while reconnecting, when a
// missing bus is what is waited for.
void fail_publish(Tray& tray, bool quiet, const std::string& reason, GError* error) {
  // Takes ownership of `error`, which may be null. With the reason "no session bus" and an error
  // message "refused", the log line ends in "no session bus: refused".
  if (!quiet) report_not_shown(tray, reason + (error != nullptr ? std::string(": ") + error->message : ""));
  if (error != nullptr) g_error_free(error);
  // Closing the connection also withdraws whatever was already exported on it, so the next attempt
  // starts clean. The "closed" handler is not connected yet at this point, so this does not start
  // a reconnect.
  if (tray.bus) {
    g_dbus_connection_close_sync(tray.bus, nullptr, nullptr);
    g_object_unref(tray.bus);
    tray.bus = nullptr;
  }
}

// A connection of our own to the session bus: the shared one of the process ends the whole
// program when the bus goes away, and it would also be closed under libsecret's feet.
GDBusConnection* connect_session_bus(GError** error) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
  if (!address) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
  g_free(address);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// Publishes the icon and its menu on a new connection; false, with the reason logged unless
// `quiet`, when that fails.
bool publish(Tray& tray, bool quiet) {
  GError* error = nullptr;
  tray.bus = connect_session_bus(&error);
  if (!tray.bus) {
    fail_publish(tray, quiet, "no session bus", error);
    return false;
  }
  // Parsed once and kept for the life of the process, as each reconnect registers the same
  // interface.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  // The quit action keeps a reference to the Tray, which is valid because the Tray is never freed.
  TrayMenuActions actions{tray.open, [&tray] { quit_now(tray); }};
  // Both objects are exported before the host is told of the item, so that it finds them when it
  // asks for properties or the menu. Either call leaves its reason in the same `error`.
  if (!g_dbus_connection_register_object(tray.bus, kItemPath, info->interfaces[0], &vtable,
                                         &tray, nullptr, &error) ||
      !export_tray_menu(tray.bus, kMenuPath, std::move(actions), &error)) {
    fail_publish(tray, quiet, "cannot publish the icon", error);
    return false;
  }
  // The process id keeps the names of several running programs apart: process 4711 asks for
  // org.kde.StatusNotifierItem-4711-1.
  tray.name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  GVariant* owned = g_dbus_connection_call_sync(
      tray.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", tray.name.c_str(), 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned) {
    fail_publish(tray, quiet, "cannot take a name on the session bus", error);
    return false;
  }
  g_variant_unref(owned);
  // Connected only after every step that can fail, so that fail_publish can close the connection
  // without on_bus_closed running.
  g_signal_connect(tray.bus, "closed", G_CALLBACK(on_bus_closed), &tray);
  tray.watch = g_bus_watch_name_on_connection(tray.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              on_watcher_appeared, on_watcher_vanished, &tray, nullptr);
  return true;
}

void run_tray(Tray* tray) {
  GMainContext* context = g_main_context_new();
  // This has to come before publish, because GDBus delivers callbacks to the context that is the
  // thread's default when they are set up. Without it they would go to a context that this loop
  // does not run.
  g_main_context_push_thread_default(context);
  // A failure at this first attempt ends the thread; retries begin only after a connection that
  // once worked is lost.
  if (!publish(*tray, /*quiet=*/false)) return;
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  g_main_loop_run(loop);
}

}  // namespace

void start_tray(std::function<void()> open) {
  // Allocated for good, since the thread and the bus callbacks hold plain pointers to it.
  auto* tray = new Tray{std::move(open), {}, nullptr, 0, {}, false, false, false};
  auto icon = find_tray_icon();
  if (!icon) {
    report_not_shown(*tray, "the icon image veltrada.ico is missing beside the program");
    return;
  }
  try {
    tray->pixmaps = load_icon_pixmaps(*icon);
  } catch (const std::exception& e) {
    report_not_shown(*tray, e.what());
    return;
  }
  // The caller does not touch the Tray after this, which leaves it to the new thread alone.
  std::thread(run_tray, tray).detach();
}

}  // namespace vt::app
