#include "dataprep/store/connection_store.hpp"

#include <filesystem>
#include <stdexcept>

#include "common/wall_clock.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/schedule/schedule.hpp"
#include "dataprep/secrets/secret_stash.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/store_files.hpp"
#include "dataprep/store/store_folder.hpp"

namespace vt::dataprep {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameChars = 80;

fs::path connections_file() { return store_folder() / "connections.json"; }

// The saved list for a writer: a missing file is an empty list, a file that cannot be read or
// is not a list is never replaced (unless a repair was asked).
Json read_for_change() { return read_for_writing(connections_file(), StoreShape::list).value_or(Json::array()); }

bool has_id(const Json& record, const std::string& id) {
  if (!record.is_object()) return false;
  const auto it = record.find("id");
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

}  // namespace

Json list_connections() {
  auto list = read_json_file(connections_file());
  return list && list->is_array() ? *list : Json::array();
}

Json save_connection(const Json& connection) {
  if (!connection.is_object()) throw std::invalid_argument("a connection is a JSON object");
  Json saved = connection;
  std::string id = clean_id(connection.value("id", Json()));
  if (id.empty()) id = new_connection_id();
  saved["id"] = id;
  std::string name = "Connection";
  for (const char* key : {"name", "kind"}) {
    const Json value = connection.value(key, Json());
    if (truthy(value)) {
      name = text_form(value);
      break;
    }
  }
  saved["name"] = clean_name(name, kNameChars);
  saved["updated"] = wall_clock::local_now_iso();
  // Secrets go to the secret store before the lock is taken: no slow work under it.
  stash_secrets(saved, connection_secret_prefix(id));

  std::lock_guard lock(store_lock());
  Json list = read_for_change();
  Json kept = Json::array();
  for (auto& record : list)
    if (!has_id(record, id)) kept.push_back(std::move(record));
  kept.push_back(saved);
  write_json_file(connections_file(), kept);
  return saved;
}

std::optional<Json> get_connection(const std::string& id, bool resolved) {
  for (const auto& record : list_connections()) {
    if (has_id(record, id)) return resolved ? resolve_in(record) : record;
  }
  return std::nullopt;
}

void delete_connection(const std::string& id) {
  {
    std::lock_guard lock(store_lock());
    Json list = read_for_change();
    Json kept = Json::array();
    for (auto& record : list)
      if (!has_id(record, id)) kept.push_back(std::move(record));
    write_json_file(connections_file(), kept);
  }
  for (const auto& name : connection_secret_names(id)) delete_secret(name);
}

}  // namespace vt::dataprep
