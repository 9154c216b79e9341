/*
 * Plays the desktop's side of the tray protocol over D-Bus, so that tests can watch an icon
 * register and then use it. The host serves the watcher object on a thread with its own main
 * context and gathers the registered names under a mutex, while the client makes blocking calls to
 * one icon by its bus name. Constructing a host waits until the watcher's name has been requested
 * or the attempt has failed, so a test can start its icon right afterwards. Destroying it ends the
 * loop, after which the thread withdraws the object and the name.
 */
#include "app/fake_tray_host.hpp"

#include <condition_variable>
#include <cstring>
#include <stdexcept>

namespace vt::test {
namespace {

// GLib checks incoming calls against this description and refuses undeclared methods and wrong
// argument types before the handlers below are reached.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// The process's session bus, or a connection of its own to the bus at `address`.
GDBusConnection* session_bus(const std::string& address) {
  GError* error = nullptr;
  // The first form returns a new reference to the connection shared by the whole process, the
  // second a separate connection. Either way the caller owns one reference and must release it.
  GDBusConnection* bus =
      address.empty()
          ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)
          : g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
  if (!bus) {
    // The text is copied because freeing the error frees its message too.
    std::string reason = error->message;
    g_error_free(error);
    throw std::runtime_error("no session bus: " + reason);
  }
  return bus;
}

}  // namespace

FakeTrayHost::FakeTrayHost(const std::string& address) {
  bus_ = session_bus(address);
  // With a context of its own the host answers while the test thread is blocked in a call, and
  // nobody has to run the default main loop.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::mutex ready_mutex;
  std::string failure;
  // Kept apart from the failure text, because an empty text alone could mean either success or not
  // finished yet.
  bool ready = false;
  std::condition_variable ready_cv;
  thread_ = std::thread([&] {
    // Must come before the registration: GLib delivers an object's calls to the context that is
    // the thread's default when the object is registered.
    g_main_context_push_thread_default(context_);
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
    GError* error = nullptr;
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher",
                                                info->interfaces[0], &vtable, this, nullptr,
                                                &error);
    GVariant* owned = nullptr;
    // The object is put up before the name is requested, so a program that reacts to the name
    // appearing finds an object that already answers.
    if (object_)
      owned = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    {
      std::lock_guard lock(ready_mutex);
      // One error variable serves both steps, since the second runs only when the first succeeded
      // and left it null.
      if (!owned) failure = error ? error->message : "cannot take the watcher's name";
      ready = true;
    }
    ready_cv.notify_all();
    if (error) g_error_free(error);
    if (!owned) return;
    g_variant_unref(owned);
    // Blocks here, handling calls, until the destructor quits the loop.
    g_main_loop_run(loop_);
    // The shared connection outlives this object, so the path and the name have to be given back
    // by hand before another host in the process can use them.
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "ReleaseName",
                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
  });
  std::unique_lock lock(ready_mutex);
  // The predicate covers a notification sent before the wait began as well as spurious wake-ups.
  ready_cv.wait(lock, [&] { return ready; });
  if (!failure.empty()) {
    lock.unlock();
    // The destructor does not run for a constructor that throws, and destroying a joinable
    // std::thread would end the process, so the thread is joined first.
    thread_.join();
    throw std::runtime_error(failure);
  }
}

FakeTrayHost::~FakeTrayHost() {
  g_main_loop_quit(loop_);
  g_main_context_wakeup(context_);
  // The thread uses the loop, the context and the bus until its last step, so they are released
  // only after the join.
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  g_object_unref(bus_);
}

std::vector<std::string> FakeTrayHost::registered() const {
  // Registrations arrive on the host's thread, so the caller gets a copy made under the lock.
  std::lock_guard lock(mutex_);
  return registered_;
}

// Runs on the host's thread. A host registration gets the same empty reply as an item but is not
// recorded.
void FakeTrayHost::on_method(GDBusConnection*, const char* sender, const char*, const char*,
                             const char* method, GVariant* params, GDBusMethodInvocation* call,
                             gpointer self) {
  auto* host = static_cast<FakeTrayHost*>(self);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    // The "&s" format borrows the text from the parameters, so it is copied into a string below.
    // An icon registering as "/StatusNotifierItem" from the connection ":1.42" is recorded as
    // ":1.42".
    g_variant_get(params, "(&s)", &service);
    // An icon may register with its object path alone; it then means the sender's name.
    std::string name = service[0] == '/' ? sender : service;
    // The name is stored before the reply goes out, so an icon whose call has returned is already
    // in the list.
    std::lock_guard lock(host->mutex_);
    host->registered_.push_back(name);
  }
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* FakeTrayHost::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                        const char* name, GError**, gpointer self) {
  auto* host = static_cast<FakeTrayHost*>(self);
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  // Reached for the one declared property not handled above. registered() takes the lock itself,
  // so it must not be held here.
  for (const auto& r : host->registered()) g_variant_builder_add(&items, "s", r.c_str());
  return g_variant_builder_end(&items);
}

TrayIconClient::TrayIconClient(std::string bus_name)
    : name_(std::move(bus_name)), bus_(session_bus(std::string())) {}

TrayIconClient::~TrayIconClient() { g_object_unref(bus_); }

// A null result covers every failure alike, including an icon that does not answer within 5
// seconds.
GVariant* TrayIconClient::item_property(const char* name) const {
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, name_.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Unpacking the inner value gives it a reference of its own, so it survives the release of the
  // reply and has to be released by the caller.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::string TrayIconClient::item_string(const char* name) const {
  GVariant* value = item_property(name);
  if (!value) return "<missing>";
  // The Menu property is an object path, not a plain string, and the same getter reads both types.
  // The texts in angle brackets make a failed comparison explain itself.
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "<not a string>";
  g_variant_unref(value);
  return text;
}

std::vector<std::pair<int, std::string>> TrayIconClient::menu_items() const {
  std::vector<std::pair<int, std::string>> items;
  const std::string menu = item_string("Menu");
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, name_.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
      G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return items;
  guint32 revision = 0;
  gint32 root = 0;
  GVariant *props = nullptr, *children = nullptr;
  g_variant_get(reply, "(u(i@a{sv}@av))", &revision, &root, &props, &children);
  GVariantIter it;
  g_variant_iter_init(&it, children);
  GVariant* child = nullptr;
  // Each step hands out a new reference to the child, released at the end of the pass. Only the
  // first level is listed; the grandchildren are unpacked just to be released.
  while (g_variant_iter_next(&it, "v", &child)) {
    gint32 id = 0;
    GVariant *child_props = nullptr, *grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &child_props, &grandchildren);
    const char* label = nullptr;
    // The label points into the child's properties, so it is copied into the list before they are
    // released. An entry without a label, such as a separator, is listed with an empty one.
    if (!g_variant_lookup(child_props, "label", "&s", &label)) label = "";
    items.emplace_back(id, label);
    g_variant_unref(child_props);
    g_variant_unref(grandchildren);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  g_variant_unref(reply);
  return items;
}

bool TrayIconClient::activate() const {
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, name_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
      g_variant_new("(ii)", 10, 10), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  // The pointer is only compared with null after its release, not read.
  return reply != nullptr;
}

// Takes an id from menu_items(). True means that the icon answered the call, not that the action
// behind the entry has finished.
bool TrayIconClient::click_menu_item(int id) const {
  const std::string menu = item_string("Menu");
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, name_.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

}  // namespace vt::test
