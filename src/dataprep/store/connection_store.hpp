#pragma once
// Saved database connections: a list in `.dataprep/connections.json`, each record with its
// secrets moved to the secret store. Safe from any thread: writers hold store_lock() from read
// to write, so concurrent saves lose nothing.
#include <optional>
#include <string>

#include "common/json.hpp"

namespace vt::dataprep {

// The saved list, or an empty list when there is none or it cannot be read.
Json list_connections();
// Saves a copy: cleaned or new `id`, `name` (the first non-empty of name, kind and
// "Connection"; trimmed; at most 80 characters), `updated`, and its secrets stashed. Replaces
// the record with the same id, whole, and puts it last. Throws StoreFileError when the saved
// list exists but cannot be read (it is never replaced then).
Json save_connection(const Json& connection);
// The first record whose `id` is exactly `id`; with `resolved`, a copy with its references
// filled in.
std::optional<Json> get_connection(const std::string& id, bool resolved = false);
// Removes the records with that id and the secrets of their top-level keys. Throws
// StoreFileError like save_connection.
void delete_connection(const std::string& id);

}  // namespace vt::dataprep
