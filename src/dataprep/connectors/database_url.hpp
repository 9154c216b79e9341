#pragma once
// Connection URLs of the database connector: built from a step's or a saved connection's
// settings, read back into their parts for a driver, and shown with every password hidden.
// Settings arrive with their secret references already filled in.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep::connectors {

enum class Dialect { postgresql, mysql, mariadb, mssql, sqlite, duckdb, oracle, snowflake, bigquery, mongodb };

// A connection URL read into its parts: user and password percent-decoded, `file` for the
// SQLite and DuckDB kinds (everything after ":///"), `params` the query's name=value pairs.
struct DatabaseUrl {
  Dialect dialect = Dialect::postgresql;
  std::string user;
  std::optional<std::string> password;
  std::string host;
  std::optional<int> port;
  std::string database;
  std::string file;
  std::vector<std::pair<std::string, std::string>> params;
};

// The connection URL for a settings object: `url` (else `connection_string`) with its scheme
// made the dialect's, else one built from `kind`, `host`, `port`, `dbname`, `user`, `password`
// and `path`, the password percent-encoded. Throws StepError for a file kind without a file
// and for an unknown kind.
std::string connection_url(const Json& settings);

// True when the URL begins, in any case, with "mongodb://" or "mongodb+srv://".
bool is_mongo(std::string_view url);

// The text with the password of every URL in it (between the first ":" after "://" and the
// last "@" of the address, an empty user name included) and every "password=" value shown as
// "***". Every database message passes through it before anyone sees it.
std::string safe_url(std::string_view text);

// Reads a URL into its parts; a "+driver" suffix of the scheme is ignored. Throws StepError
// "Could not set up the connection: ..." for a URL that names no known database.
DatabaseUrl parse_database_url(const std::string& url);

// The dialect's name in lower case ("postgresql", "mysql", "mariadb", "mssql", "sqlite",
// "duckdb", "oracle", "snowflake", "bigquery", "mongodb").
std::string dialect_name(Dialect dialect);

// The "not installed" sentence of a dialect whose driver this build lacks.
std::string driver_missing_sentence(Dialect dialect);

}  // namespace vt::dataprep::connectors
