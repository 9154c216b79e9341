#pragma once
// A tray host on the session bus for tests: the org.kde.StatusNotifierWatcher that tray icons
// register with, plus calls into a registered icon the way a desktop's tray does.
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

class FakeTrayHost {
 public:
  // Takes the watcher's name on $DBUS_SESSION_BUS_ADDRESS (or the bus at `address`) and answers
  // on a thread of its own. Throws std::runtime_error when there is no bus.
  FakeTrayHost() : FakeTrayHost(std::string()) {}
  explicit FakeTrayHost(const std::string& address);
  ~FakeTrayHost();
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  // The bus names that icons registered with, in order.
  std::vector<std::string> registered() const;

 private:
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* name, GError**, gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> registered_;
};

// A client's view of one tray icon on the bus.
class TrayIconClient {
 public:
  explicit TrayIconClient(std::string bus_name);
  ~TrayIconClient();

  // A property of the org.kde.StatusNotifierItem interface (a new reference), or nothing.
  GVariant* item_property(const char* name) const;
  std::string item_string(const char* name) const;
  // The menu's item ids and labels, as GetLayout gives them.
  std::vector<std::pair<int, std::string>> menu_items() const;
  // Calls a method of the icon; false when the call failed.
  bool activate() const;
  bool click_menu_item(int id) const;

 private:
  std::string name_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace vt::test
