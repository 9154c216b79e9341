#pragma once
// The drivers this build carries, one per client library; open_database picks among them.
#include <memory>

#include "dataprep/connectors/database_driver.hpp"

namespace vt::dataprep::connectors {

std::unique_ptr<DatabaseConnection> open_postgres(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_mariadb(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_sql_server(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_sqlite(const DatabaseUrl& url, Access access);
std::unique_ptr<DatabaseConnection> open_duckdb_file(const DatabaseUrl& url, Access access);

}  // namespace vt::dataprep::connectors
