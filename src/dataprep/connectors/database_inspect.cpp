// The connection test and the table and column listings of the database connector.
#include <algorithm>

#include "common/text.hpp"
#include "dataprep/connectors/database_errors.hpp"
#include "dataprep/connectors/database_mongo.hpp"
#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/database_saved.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

// Cap on the names returned by the connection test.
constexpr std::size_t kListedTables = 500;

// An absent or null schema becomes "", which the drivers' catalog queries read as the current
// schema.
std::string schema_of(const Json& settings) {
  const auto found = settings.find("schema");
  return found == settings.end() || found->is_null() ? "" : vt::text::trim(text_form(*found));
}

// Turns a driver's DatabaseError into a StepError in plain words. Other exceptions pass through
// unchanged.
template <typename Call>
auto worded(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const DatabaseError& error) {
    throw StepError(plain_error(error.what()));
  }
}

}  // namespace

Json test_connection(const Json& given) {
  const Json settings = with_saved_connection(given);
  const std::string url = connection_url(settings);
  // MongoDB leaves here, before the URL is parsed for the SQL drivers, and words its own errors.
  if (is_mongo(url)) return test_mongo(url);
  const DatabaseUrl parsed = parse_database_url(url);
  // The connection lives inside the lambda, so it is closed before the names are sorted, and
  // errors from opening and from listing are both worded.
  std::vector<std::string> names = worded([&] {
    auto database = open_database(parsed, Access::read_only);
    std::vector<std::string> found = database->table_names(schema_of(settings), false);
    const auto views = database->table_names(schema_of(settings), true);
    found.insert(found.end(), views.begin(), views.end());
    return found;
  });
  // Tables and views are merged into one order. Sorting must come before the cut, so that the
  // names kept are the first 500 alphabetically.
  std::sort(names.begin(), names.end());
  if (names.size() > kListedTables) names.resize(kListedTables);
  return Json{{"ok", true}, {"kind", dialect_name(parsed.dialect)}, {"tables", names}};
}

Json table_columns(const Json& given, const std::string& table) {
  const Json settings = with_saved_connection(given);
  const std::string url = connection_url(settings);
  const DatabaseUrl parsed = parse_database_url(url);
  // Refused before a connection is opened.
  if (parsed.dialect == Dialect::mongodb) {
    throw StepError("Could not set up the connection: MongoDB collections have no fixed columns to list.");
  }
  return worded([&] {
    auto database = open_database(parsed, Access::read_only);
    Json columns = Json::array();
    for (const auto& column : database->columns(schema_of(settings), table)) {
      columns.push_back(Json{{"name", column.name}, {"type", column.type}});
    }
    return columns;
  });
}

}  // namespace vt::dataprep::connectors
