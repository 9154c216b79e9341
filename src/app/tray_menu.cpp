/*
 * Answers a tray host's D-Bus calls for a fixed menu of two entries. Registration parses the
 * interface description, after which GIO hands method calls and property reads to two callbacks.
 * Layout and property requests share one property builder, while clicks go through one event
 * handler that runs the open action at once and defers the quit action until the reply has been
 * handed over. The item table is constant, so the state carried between calls is just the set of
 * actions stored at registration.
 */
#include "app/tray_menu.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace vt::app {
namespace {

// GIO checks the arguments of incoming calls against this description before on_method runs, and
// the g_variant_get formats there rely on it. Changing an argument type here means changing the
// matching format string too.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// Constant because kItems never changes. A menu that changed while running would have to raise
// this number and emit LayoutUpdated, or hosts would keep drawing the old layout.
constexpr guint32 kRevision = 1;
// The dbusmenu protocol reserves id 0 for the root; a host asks for parent 0 to get the whole
// menu.
constexpr int kRootId = 0;
constexpr int kOpenId = 1;
constexpr int kQuitId = 2;

struct MenuItem {
  int id;
  const char* label;  // none for the root
};
// Each row but the root needs a label, since item_properties passes it to g_variant_new_string,
// which does not accept null. A new row also needs its own branch in handle_event, or clicking it
// does nothing.
constexpr MenuItem kItems[] = {{kRootId, nullptr}, {kOpenId, "Open Veltrada"},
                               {kQuitId, "Quit Veltrada"}};

const MenuItem* find_item(int id) {
  for (const auto& item : kItems)
    if (item.id == id) return &item;
  return nullptr;
}

// The item's properties; only those named in `names` when it is not empty.
GVariant* item_properties(const MenuItem& item, const std::vector<std::string>& names) {
  auto wanted = [&](const char* key) {
    if (names.empty()) return true;
    for (const auto& n : names)
      if (n == key) return true;
    return false;
  };
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // The root is a container that is not drawn as an entry, so it has no label; "submenu" tells the
  // host that it has children.
  if (item.id == kRootId) {
    if (wanted("children-display"))
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    if (wanted("label"))
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.label));
    if (wanted("enabled"))
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (wanted("visible"))
      g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  // The result is a floating reference: callers either pass it to an "@" format, which takes it
  // over, or sink it themselves.
  return g_variant_builder_end(&props);
}

// Builds the (id, properties, children) triple, calling itself for the entries below the root.
// `depth` is the number of levels still wanted: 0 gives the root with an empty child list, 1 gives
// it with both entries, and -1, the protocol's "no limit", never equals 0 and does the same. Only
// the root has children, so the recursion stops after one level.
GVariant* layout_of(const MenuItem& item, int depth, const std::vector<std::string>& names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (item.id == kRootId && depth != 0) {
    for (const auto& child : kItems)
      if (child.id != kRootId)
        g_variant_builder_add(&children, "v", layout_of(child, depth - 1, names));
  }
  return g_variant_new("(i@a{sv}@av)", item.id, item_properties(item, names),
                       g_variant_builder_end(&children));
}

// The "&s" format lends a pointer into `strv` without allocating. Copying it into a std::string
// lets the caller release the variant straight afterwards.
std::vector<std::string> string_list(GVariant* strv) {
  std::vector<std::string> out;
  GVariantIter it;
  const char* s = nullptr;
  g_variant_iter_init(&it, strv);
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

std::vector<int> int_list(GVariant* ai) {
  std::vector<int> out;
  GVariantIter it;
  gint32 v = 0;
  g_variant_iter_init(&it, ai);
  while (g_variant_iter_next(&it, "i", &v)) out.push_back(v);
  return out;
}

// Runs the action of a click; false for an unknown item.
bool handle_event(const TrayMenuActions& actions, int id, const char* event,
                  std::vector<std::function<void()>>& after_reply) {
  // The id is checked before the event name, so an unknown id is an error whatever the event.
  // Events other than "clicked" on a known item, such as "hovered", count as handled and run
  // nothing.
  if (!find_item(id)) return false;
  if (std::strcmp(event, "clicked") != 0) return true;
  if (id == kOpenId) actions.open();
  // Queued instead of called, because quitting may end the process before the host has its answer.
  // Callers run the queue once they have replied.
  if (id == kQuitId) after_reply.push_back(actions.quit);
  return true;
}

// Each branch must answer `call` exactly once. The return functions take over the invocation, so
// it must not be used after them; this is why the error paths return at once.
void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  const auto& actions = *static_cast<TrayMenuActions*>(data);
  if (std::strcmp(method, "GetLayout") == 0) {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // "@as" hands over a reference of its own, released as soon as the names are copied.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    auto wanted = string_list(names);
    g_variant_unref(names);
    const MenuItem* item = find_item(parent);
    if (!item) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "no such menu item");
      return;
    }
    g_dbus_method_invocation_return_value(
        call, g_variant_new("(u@(ia{sv}av))", kRevision, layout_of(*item, depth, wanted)));
  } else if (std::strcmp(method, "GetGroupProperties") == 0) {
    GVariant *ids = nullptr, *names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    auto wanted = string_list(names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    // Unknown ids are left out and do not fail the call: asking for 1 and 9 returns the properties
    // of 1 alone.
    for (int id : int_list(ids))
      if (const MenuItem* item = find_item(id))
        g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(*item, wanted));
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(call, g_variant_new("(@a(ia{sv}))",
                                                              g_variant_builder_end(&out)));
  } else if (std::strcmp(method, "GetProperty") == 0) {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    const MenuItem* item = find_item(id);
    GVariant* value = nullptr;
    if (item) {
      // Sinking turns the floating result into an owned one that can be released here. The lookup
      // returns a separate reference, so `value` outlives `props`.
      GVariant* props = g_variant_ref_sink(item_properties(*item, {name}));
      value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(props);
    }
    // Null covers both an unknown id and a property the item does not have, such as "label" on the
    // root.
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "no such menu item property");
      return;
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
    // The "v" format took its own reference to `value`, so the one from the lookup still has to be
    // released.
    g_variant_unref(value);
  } else if (std::strcmp(method, "Event") == 0) {
    gint32 id = 0;
    const char* event = nullptr;
    GVariant* payload = nullptr;
    guint32 stamp = 0;
    g_variant_get(params, "(i&svu)", &id, &event, &payload, &stamp);
    g_variant_unref(payload);
    std::vector<std::function<void()>> after_reply;
    if (!handle_event(actions, id, event, after_reply)) {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "no such menu item");
      return;
    }
    // Event declares no output arguments; null stands for the empty tuple.
    g_dbus_method_invocation_return_value(call, nullptr);
    for (auto& action : after_reply) action();
  } else if (std::strcmp(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::vector<std::function<void()>> after_reply;
    gint32 id = 0;
    const char* event = nullptr;
    GVariant* payload = nullptr;
    guint32 stamp = 0;
    // g_variant_iter_next gives a new payload reference each round, hence the release inside the
    // loop. `event` is borrowed from the message and needs none.
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &stamp)) {
      // A bad id does not stop the batch. Clicks on 1, 9 and 2 run the open action during the
      // loop, report 9 in idErrors, and run the quit action after the reply.
      if (!handle_event(actions, id, event, after_reply)) g_variant_builder_add(&errors, "i", id);
      g_variant_unref(payload);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(call,
                                          g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (auto& action : after_reply) action();
  } else if (std::strcmp(method, "AboutToShow") == 0) {
    // The menu is static, so the layout a host already holds is still current.
    g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
  } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
    // Two empty arrays: no item needs an update, and no id is reported as wrong, as the ids are
    // not looked at.
    g_dbus_method_invocation_return_value(call, g_variant_new("(@ai@ai)",
                                                              g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                              g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    // Keeps the one-answer rule for a method that is declared in the XML but has no branch above.
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
  }
}

// GDBus takes over the returned value. A null result must come with `error` set, as the last lines
// do.
GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                          const char* name, GError** error, gpointer) {
  if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(3);
  if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
  if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace

bool export_tray_menu(GDBusConnection* connection, const char* path, TrayMenuActions actions,
                      GError** error) {
  // Parsed on the first call and kept for later ones; interfaces[0] is the single interface in the
  // XML. The setter slot below is null because the declared properties are all read-only.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  // Lives as long as the process, as the exported object does.
  auto* kept = new TrayMenuActions(std::move(actions));
  // Registration returns an id, with 0 meaning failure.
  return g_dbus_connection_register_object(connection, path, info->interfaces[0], &vtable, kept,
                                           nullptr, error) != 0;
}

}  // namespace vt::app
