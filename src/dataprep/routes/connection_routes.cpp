// The connection routes, the database routes and the probe, and the carry-over of saved
// secret references that flows and connections share.
#include <mutex>

#include "dataprep/connectors/database_read.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/routes/route_parts.hpp"
#include "dataprep/secrets/secret_scope.hpp"
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/connection_store.hpp"
#include "dataprep/store/store_files.hpp"

namespace vt::dataprep {

namespace {

const Json& wrapped(const Json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_object() ? *found : body;
}

Json public_connection(Json connection) {
  if (!connection.is_object()) return connection;
  for (const auto& key : secret_keys()) connection.erase(key);
  return connection;
}

bool has_text(const Json& object, const char* key) {
  return object.contains(key) && !object[key].is_null() && !text_form(object[key]).empty();
}

}  // namespace

// A sent reference is kept only when it names a secret of the saved connection given (none
// given: no secret at all), so that a test cannot have another connection's or a flow's secret
// sent to its host.
Json database_route_settings(const Json& body) {
  Json settings = body.contains("settings") && body["settings"].is_object() ? body["settings"] : Json::object();
  Json id = nullptr;
  if (has_text(body, "connection_id")) {
    id = body["connection_id"];
  } else if (has_text(settings, "connection_id")) {
    id = settings["connection_id"];
  }
  drop_foreign_references(settings, id.is_null() ? SecretScope{} : connection_scope(id));
  if (!id.is_null()) {
    auto saved = get_connection(text_form(id));
    if (!saved) throw StepError("That saved connection was not found.");
    static const char* kept[] = {"url", "host", "port", "user", "password", "dbname", "kind", "path"};
    for (const auto& [key, value] : settings.items()) {
      if (std::find(std::begin(kept), std::end(kept), key) == std::end(kept)) (*saved)[key] = value;
    }
    settings = std::move(*saved);
  }
  // Filled in once, after the merge: a stored value that happens to look like a reference is
  // never filled in a second time.
  return resolve_in(settings);
}

bool is_reference(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.rfind("secret:", 0) == 0 || text.find(":secret:") != std::string::npos;
}

void carry_references(Json& sent, const Json& stored) {
  if (!sent.is_object() || !stored.is_object()) return;
  for (const auto& [key, old] : stored.items()) {
    const auto found = sent.find(key);
    if (found != sent.end() && found->is_object() && old.is_object()) {
      carry_references(*found, old);
      continue;
    }
    if (!is_reference(old)) continue;
    const bool unchanged = found == sent.end() || found->is_null() || *found == "" || *found == old ||
                           *found == kMaskedValue;
    if (unchanged) sent[key] = old;
  }
}

void drop_leftover_masks(Json& settings) {
  if (settings.is_array()) {
    for (auto& item : settings) drop_leftover_masks(item);
    return;
  }
  if (!settings.is_object()) return;
  for (auto it = settings.begin(); it != settings.end();) {
    if (*it == kMaskedValue) {
      it = settings.erase(it);
    } else {
      drop_leftover_masks(*it);
      ++it;
    }
  }
}

Json get_connections(const std::string&) {
  Json list = Json::array();
  for (const auto& connection : list_connections()) list.push_back(public_connection(connection));
  return Json{{"connections", list}};
}

Json post_connection(const Json& body) {
  Json connection = wrapped(body, "connection");
  if (!has_text(connection, "url") && !has_text(connection, "host") && !has_text(connection, "path") &&
      !has_text(connection, "connection_string")) {
    throw StepError("Paste the connection URL or fill in the host.");
  }
  std::lock_guard lock(store_lock());
  if (has_text(connection, "id")) {
    if (const auto stored = get_connection(text_form(connection["id"]))) carry_references(connection, *stored);
  }
  // Only the connection's own secrets may be named: a connection saved with another one's
  // reference would have it filled in and sent to its host at every test.
  drop_foreign_references(connection, connection_scope(connection.value("id", Json())));
  drop_leftover_masks(connection);
  return public_connection(save_connection(connection));
}

Json post_connection_delete(const Json& body) {
  delete_connection(body.contains("id") ? text_form(body["id"]) : std::string());
  return Json{{"ok", true}};
}

Json post_db_test(const Json& body) { return connectors::test_connection(database_route_settings(body)); }

Json post_db_columns(const Json& body) {
  const Json settings = database_route_settings(body);
  std::string table;
  for (const Json* source : {&body, &settings}) {
    if (table.empty() && has_text(*source, "table")) table = text_form((*source)["table"]);
  }
  if (table.empty()) throw StepError("Pick a table first.");
  return Json{{"columns", connectors::table_columns(settings, table)}};
}

}  // namespace vt::dataprep
