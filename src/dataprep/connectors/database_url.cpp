/*
 * Builds a database URL from connection settings and splits such a URL into its parts. Settings
 * either carry a ready URL, whose scheme may be rewritten, or single fields such as host and port
 * that are put together. The parser then yields the dialect, login, address, database and params.
 * File databases take a shorter path in both directions, since their URL holds only a file and
 * params. Passwords are masked before a whole URL is quoted in an error.
 */
#include "dataprep/connectors/database_url.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

// One row of the two tables below. Their words are lower case, so callers fold the case before
// they search. "mariadb" differs between the tables: as a kind it means the mysql dialect, as a
// scheme the mariadb one.
struct Kind {
  const char* word;
  Dialect dialect;
};

// Kind words of the settings to their dialect.
constexpr Kind KINDS[] = {
    {"postgres", Dialect::postgresql},  {"postgresql", Dialect::postgresql}, {"pg", Dialect::postgresql},
    {"redshift", Dialect::postgresql},  {"mysql", Dialect::mysql},           {"mariadb", Dialect::mysql},
    {"sqlserver", Dialect::mssql},      {"mssql", Dialect::mssql},           {"sql server", Dialect::mssql},
    {"sqlite", Dialect::sqlite},        {"duckdb", Dialect::duckdb},         {"oracle", Dialect::oracle},
    {"snowflake", Dialect::snowflake},  {"bigquery", Dialect::bigquery},     {"mongodb", Dialect::mongodb},
    {"mongo", Dialect::mongodb},
};

// URL schemes (without a "+driver" suffix) to their dialect.
constexpr Kind SCHEMES[] = {
    {"postgresql", Dialect::postgresql}, {"postgres", Dialect::postgresql}, {"redshift", Dialect::postgresql},
    {"mysql", Dialect::mysql},           {"mariadb", Dialect::mariadb},     {"mssql", Dialect::mssql},
    {"sqlserver", Dialect::mssql},       {"sqlite", Dialect::sqlite},       {"duckdb", Dialect::duckdb},
    {"oracle", Dialect::oracle},         {"snowflake", Dialect::snowflake}, {"bigquery", Dialect::bigquery},
    {"mongodb", Dialect::mongodb},
};

// Gives the first of the keys that holds a text which is not blank, so the order of the keys is
// their priority.
std::string setting(const Json& settings, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = settings.find(key);
    if (found == settings.end() || found->is_null()) continue;
    // A JSON client may send a whole number as a float; a port of 5432.0 becomes "5432", which the
    // parser's digit check accepts.
    std::string text = found->is_number_float() && std::floor(found->get<double>()) == found->get<double>()
                           ? std::to_string(static_cast<long long>(found->get<double>()))
                           : text_form(*found);
    text = vt::text::trim(text);
    if (!text.empty()) return text;
  }
  return "";
}

// File databases and the dialects not listed have no default, and their URL then goes without a
// port.
std::optional<int> default_port(Dialect dialect) {
  switch (dialect) {
    case Dialect::postgresql: return 5432;
    case Dialect::mysql:
    case Dialect::mariadb: return 3306;
    case Dialect::mssql: return 1433;
    case Dialect::oracle: return 1521;
    case Dialect::mongodb: return 27017;
    default: return std::nullopt;
  }
}

std::string scheme_of(Dialect dialect) { return dialect == Dialect::mongodb ? "mongodb" : dialect_name(dialect); }

std::string password_part(const std::string& password) { return url::percent_encode(password, ""); }

}  // namespace

std::string dialect_name(Dialect dialect) {
  switch (dialect) {
    case Dialect::postgresql: return "postgresql";
    case Dialect::mysql: return "mysql";
    case Dialect::mariadb: return "mariadb";
    case Dialect::mssql: return "mssql";
    case Dialect::sqlite: return "sqlite";
    case Dialect::duckdb: return "duckdb";
    case Dialect::oracle: return "oracle";
    case Dialect::snowflake: return "snowflake";
    case Dialect::bigquery: return "bigquery";
    case Dialect::mongodb: return "mongodb";
  }
  // Reached only for a value that the switch does not list.
  return "postgresql";
}

std::string driver_missing_sentence(Dialect dialect) {
  // The starting value serves only a dialect that the switch does not list.
  const char* hint = "Postgres driver (libpq)";
  switch (dialect) {
    case Dialect::postgresql: hint = "Postgres driver (libpq)"; break;
    case Dialect::mysql:
    case Dialect::mariadb: hint = "MySQL driver (MariaDB Connector/C)"; break;
    case Dialect::mssql: hint = "SQL Server driver (FreeTDS ODBC)"; break;
    case Dialect::oracle: hint = "Oracle driver (Oracle Instant Client)"; break;
    case Dialect::snowflake: hint = "Snowflake driver (Snowflake ODBC)"; break;
    case Dialect::mongodb: hint = "MongoDB driver (libmongoc)"; break;
    case Dialect::bigquery: hint = "BigQuery driver (Simba BigQuery ODBC)"; break;
    case Dialect::duckdb: hint = "DuckDB driver (DuckDB)"; break;
    case Dialect::sqlite: hint = "SQLite driver (libsqlite3)"; break;
  }
  return std::string("The ") + hint + " is not installed in this app build.";
}

std::string connection_url(const Json& settings_in) {
  static const Json none = Json::object();
  const Json& settings = settings_in.is_object() ? settings_in : none;
  const std::string given = setting(settings, {"url", "connection_string"});
  if (!given.empty()) {
    const struct {
      const char* from;
      const char* to;
    } rewrites[] = {{"postgres://", "postgresql://"}, {"postgresql://", "postgresql://"}, {"mysql://", "mysql://"},
                    {"mssql://", "mssql://"},         {"sqlserver://", "mssql://"}};
    for (const auto& rewrite : rewrites) {
      if (vt::text::starts_with_ignoring_case(given, rewrite.from)) return rewrite.to + given.substr(std::string_view(rewrite.from).size());
    }
    // Other schemes pass unchanged, including those with a driver suffix; parse_database_url
    // decides whether they are known.
    return given;
  }
  std::string kind = vt::text::ascii_lower(setting(settings, {"kind", "type"}));
  if (kind.empty()) kind = "postgres";
  const auto found = std::find_if(std::begin(KINDS), std::end(KINDS), [&](const Kind& k) { return kind == k.word; });
  if (found == std::end(KINDS)) {
    throw StepError("Unknown database kind '" + kind +
                    "'. Use postgres, mysql, sqlserver, sqlite, mongodb, or paste a connection URL.");
  }
  const Dialect dialect = found->dialect;
  if (dialect == Dialect::sqlite || dialect == Dialect::duckdb) {
    const std::string file = setting(settings, {"path", "dbname", "database"});
    if (file.empty()) throw StepError("Pick the " + kind + " file.");
    return kind + ":///" + paths::expand_tilde(file).string();
  }
  std::string host = setting(settings, {"host"});
  if (host.empty()) host = "localhost";
  std::string port = setting(settings, {"port"});
  if (port.empty() && default_port(dialect)) port = std::to_string(*default_port(dialect));
  const std::string database = setting(settings, {"dbname", "database"});
  const std::string user =
      dialect == Dialect::mongodb ? setting(settings, {"user"}) : setting(settings, {"user", "username"});
  std::string out = scheme_of(dialect) + "://";
  // Without a user the login part is left out, and a password alone is ignored.
  if (!user.empty()) {
    const auto password = settings.find("password");
    // Read directly and not through setting(), which would trim spaces that may belong to the
    // password.
    const std::string given_password =
        password == settings.end() || password->is_null() ? "" : text_form(*password);
    // The password is encoded because the parser decodes it again, and a raw "?" in it would be
    // read as the start of the params.
    out += user + ":" + password_part(given_password) + "@";
  }
  out += host;
  if (!port.empty()) out += ":" + port;
  return out + "/" + database;
}

bool is_mongo(std::string_view url) {
  return vt::text::starts_with_ignoring_case(url, "mongodb://") || vt::text::starts_with_ignoring_case(url, "mongodb+srv://");
}

// Works on free text, such as a driver's message, and so looks at every "://" in it and not only
// at the first.
std::string safe_url(std::string_view text) {
  std::string out(text);
  auto is_end = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>'; };
  for (std::size_t at = out.find("://"); at != std::string::npos; at = out.find("://", at + 3)) {
    const std::size_t start = at + 3;
    std::size_t end = start;
    while (end < out.size() && !is_end(out[end])) ++end;
    const std::size_t last_at = out.rfind('@', end == 0 ? 0 : end - 1);
    // An "@" before the start belongs to earlier text, so this URL has no login.
    if (last_at == std::string::npos || last_at < start) continue;
    const std::size_t colon = out.find(':', start);
    // A colon after the "@" belongs to the port, so there is a user but no password to mask.
    if (colon == std::string::npos || colon > last_at) continue;
    out.replace(colon + 1, last_at - colon - 1, "***");
  }
  // "password=" values of URL queries and key=value connection strings.
  const std::string folded = vt::text::ascii_lower(out);
  std::string masked;
  std::size_t copied = 0;
  // The search runs on the folded copy, and its offsets fit the original because lowering ASCII
  // letters keeps the length. "Password=abc;Db=x" gives "Password=***;Db=x".
  for (std::size_t at = folded.find("password="); at != std::string::npos; at = folded.find("password=", at + 9)) {
    const std::size_t value = at + 9;
    std::size_t end = value;
    while (end < out.size() && out[end] != '&' && out[end] != ';' && !is_end(out[end])) ++end;
    masked += out.substr(copied, value - copied) + "***";
    // Marks where the unmasked text resumes, which leaves the old value out of the result.
    copied = end;
  }
  masked += out.substr(copied);
  return masked;
}

DatabaseUrl parse_database_url(const std::string& text) {
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) {
    throw StepError("Could not set up the connection: " + safe_url(text) + " is not a database URL.");
  }
  std::string scheme = vt::text::ascii_lower(text.substr(0, scheme_end));
  DatabaseUrl parsed;
  // Noted before the suffix is cut off, since an SRV address is read differently further down.
  const bool srv = scheme == "mongodb+srv";
  // A driver suffix does not affect the dialect: "mysql+driver" is looked up as "mysql".
  if (const auto plus = scheme.find('+'); plus != std::string::npos) scheme = scheme.substr(0, plus);
  const auto known = std::find_if(std::begin(SCHEMES), std::end(SCHEMES), [&](const Kind& k) { return scheme == k.word; });
  if (known == std::end(SCHEMES)) {
    throw StepError("Could not set up the connection: no database driver is known for '" + scheme + "://'.");
  }
  parsed.dialect = known->dialect;
  std::string rest = text.substr(scheme_end + 3);
  if (parsed.dialect == Dialect::sqlite || parsed.dialect == Dialect::duckdb) {
    // sqlite:///relative.db and sqlite:////absolute/path.db: the file is all after ":///".
    const auto query = rest.find('?');
    // Without a "?" the position is npos and the whole rest is the file.
    parsed.file = url::percent_decode(rest.substr(0, query));
    if (!parsed.file.empty() && parsed.file.front() == '/') parsed.file.erase(0, 1);
    if (query != std::string::npos) parsed.params = url::query_pairs(rest.substr(query + 1));
    return parsed;
  }
  const auto query = rest.find('?');
  // The params are cut off before the search for "@", so that an "@" inside them is not taken for
  // the end of the login.
  if (query != std::string::npos) {
    parsed.params = url::query_pairs(rest.substr(query + 1));
    rest = rest.substr(0, query);
  }
  // The address ends at the last "@": a password may hold an unencoded one.
  if (const auto at = rest.rfind('@'); at != std::string::npos) {
    const std::string login = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The first colon splits the login, so a password may hold further colons. Decoding comes
    // after the split, so an encoded colon in the user name does not divide it.
    const auto colon = login.find(':');
    parsed.user = url::percent_decode(login.substr(0, colon));
    if (colon != std::string::npos) parsed.password = url::percent_decode(login.substr(colon + 1));
  }
  const auto slash = rest.find('/');
  std::string address = rest.substr(0, slash);
  // Everything after the first slash is the database name, further slashes included.
  if (slash != std::string::npos) parsed.database = url::percent_decode(rest.substr(slash + 1));
  std::string port;
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    // Brackets hold an IPv6 address, whose own colons must not be taken for the port's:
    // "[::1]:5432" gives the host "::1" and the port "5432".
    parsed.host = address.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < address.size() && address[close + 1] == ':') port = address.substr(close + 2);
  } else if (const auto colon = address.rfind(':'); colon != std::string::npos && !srv) {
    // An SRV address does not come here and is kept whole, because its ports come from DNS.
    parsed.host = address.substr(0, colon);
    port = address.substr(colon + 1);
  } else {
    parsed.host = address;
  }
  // An address that ends in a bare colon counts as having no port.
  if (!port.empty()) {
    // At most five digits are accepted, so std::stoi below can neither fail nor overflow; a sign
    // such as in "-1" is refused too.
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5) {
      throw StepError("Could not set up the connection: the port '" + port + "' is not a number.");
    }
    parsed.port = std::stoi(port);
  }
  return parsed;
}

}  // namespace vt::dataprep::connectors
