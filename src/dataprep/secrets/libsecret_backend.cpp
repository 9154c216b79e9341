// The Secret Service backend: the only user of libsecret.
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "dataprep/secrets/secret_backend.hpp"

namespace vt::dataprep {

namespace {

// Entries carry the attributes service = "Veltrada" and name = the entry's name, so that
// `secret-tool lookup service Veltrada name <name>` finds them; the schema name is not matched,
// so entries written by other tools with those attributes are found too.
const SecretSchema kSchema = {
    "org.veltrada.DataPrepSecret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr const char* kService = "Veltrada";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

[[noreturn]] void fail(GError* error, const char* what) {
  std::unique_ptr<GError, ErrorFree> owned(error);
  throw SecretBackendError(std::string(what) + (error != nullptr ? std::string(": ") + error->message : ""));
}

TablePtr attributes_for(const std::string& key) {
  return TablePtr(secret_attributes_build(&kSchema, "service", kService, "name", key.c_str(), nullptr));
}

class LibsecretBackend : public SecretBackend {
 public:
  std::string name() override { return "Secret Service (libsecret)"; }

  bool usable() override {
    std::lock_guard lock(mutex_);
    try {
      const ServicePtr service = connect();
      GError* error = nullptr;
      std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
          service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
      if (error != nullptr) g_error_free(error);
      // A missing default collection would have to be created, and a locked one unlocked:
      // both ask the person at the screen, so the store counts as unusable.
      return collection != nullptr && !secret_collection_get_locked(collection.get());
    } catch (const SecretBackendError&) {
      return false;
    }
  }

  std::optional<std::string> read(const std::string& key) override {
    std::lock_guard lock(mutex_);
    const ServicePtr service = connect();
    GError* error = nullptr;
    // Without SECRET_SEARCH_UNLOCK a locked item is returned without its secret instead of
    // bringing up an unlock prompt.
    std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
        service.get(), &kSchema, attributes_for(key).get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &error));
    if (error != nullptr) fail(error, "search failed");
    if (!items) return std::nullopt;
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) throw SecretBackendError("the entry is locked");
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) throw SecretBackendError("the entry's secret was not loaded");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  void write(const std::string& key, const std::string& value) override {
    std::lock_guard lock(mutex_);
    const ServicePtr service = connect();
    std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    const std::string label = "Veltrada data preparation: " + key;
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(service.get(), &kSchema, attributes_for(key).get(),
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(),
                                                      nullptr, &error);
    if (!stored || error != nullptr) fail(error, "store failed");
  }

  bool remove(const std::string& key) override {
    std::lock_guard lock(mutex_);
    const ServicePtr service = connect();
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_sync(service.get(), &kSchema, attributes_for(key).get(), nullptr, &error);
    if (error != nullptr) fail(error, "removal failed");
    return removed != FALSE;
  }

 private:
  // The process's shared Secret Service proxy (libsecret keeps it). Never launches a bus: with
  // no session bus address in the environment, or an "autolaunch:" one, GLib would start one.
  using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

  ServicePtr connect() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0' || std::string_view(address).find("autolaunch:") != std::string_view::npos)
      throw SecretBackendError("no session bus");
    ServicePtr service = shared_service();
    // A bus that went away leaves the shared proxy on a closed connection: it is dropped, so
    // that a store that comes back is found again without a restart.
    if (g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())))) {
      service.reset();
      secret_service_disconnect();
      service = shared_service();
    }
    // A session bus that goes away must not end this process, which GLib's shared connection
    // would otherwise do.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), FALSE);
    return service;
  }

  static ServicePtr shared_service() {
    GError* error = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) fail(error, "no Secret Service");
    if (error != nullptr) g_error_free(error);
    return service;
  }

  std::mutex mutex_;
};

}  // namespace

std::shared_ptr<SecretBackend> libsecret_backend() {
  static const std::shared_ptr<SecretBackend> backend = std::make_shared<LibsecretBackend>();
  return backend;
}

}  // namespace vt::dataprep
