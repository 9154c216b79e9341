/*
 * Swaps a step's connection_id for the stored connection's settings and lays the step's other
 * settings over them.
 */
#include "dataprep/connectors/database_saved.hpp"

#include <algorithm>
#include <iterator>

#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/store/connection_store.hpp"

namespace vt::dataprep::connectors {

Json with_saved_connection(const Json& settings) {
  const auto id = settings.is_object() ? settings.find("connection_id") : settings.end();
  // A null or blank id counts as none, so the step's own address is used.
  if (!settings.is_object() || id == settings.end() || id->is_null() || text_form(*id).empty()) return settings;
  auto saved = get_connection(text_form(*id), true);
  if (!saved) throw StepError("That saved connection was not found.");
  static const char* kept[] = {"url", "connection_string", "kind", "type", "host", "port", "user",
                               "username", "password", "dbname", "database", "path"};
  for (const auto& [key, value] : settings.items()) {
    // A step's value for a kept key is dropped even when the saved connection has no such key, so
    // the two addresses never mix.
    if (std::find(std::begin(kept), std::end(kept), key) == std::end(kept)) (*saved)[key] = value;
  }
  return *saved;
}

}  // namespace vt::dataprep::connectors
