#pragma once
// The drivers this build carries, one per client library; open_database picks among them.
#include <memory>
#include <string>

#include "dataprep/connectors/database_driver.hpp"

namespace vt::dataprep::connectors {

// A database file that a read names must exist (a write creates it); throws DatabaseError
// "The database file was not found: <name>".
void require_file(const std::string& file, Access access);

// The ODBC connection string for SQL Server: every value in braces, so a ";" in a password
// cannot add attributes. FreeTDS ends a braced value at its first "}", so a value holding one
// is refused with a StepError.
std::string sql_server_connection_string(const DatabaseUrl& url, const std::string& driver);

std::unique_ptr<DatabaseConnection> open_postgres(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_mariadb(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_sql_server(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_sqlite(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_duckdb_file(const DatabaseUrl& url, Access access);

}  // namespace vt::dataprep::connectors
