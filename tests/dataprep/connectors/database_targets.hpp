#pragma once
// The databases the connector's tests read from and write to, each behind one small interface:
// a SQLite file, a DuckDB file, a PostgreSQL server and a MariaDB server (started once per
// test program, on first use, and stopped when it ends). Fixtures and checks go through each
// database's own client (sqlite3, psql, mariadb) or a separate DuckDB handle, never through
// the connector under test.
#include <memory>
#include <string>

namespace vt::test {

class DbTarget {
 public:
  virtual ~DbTarget() = default;
  virtual std::string url() const = 0;
  // Runs fixture statements (";"-separated).
  virtual void run(const std::string& sql) = 0;
  // The rows of a SELECT, one line per row, fields joined by "|", null as the empty text.
  virtual std::string rows(const std::string& select) = 0;
  // A name quoted as the dialect keeps its letter case.
  virtual std::string quote(const std::string& name) const { return "\"" + name + "\""; }
  // The dialect's spelling of a floating-point column type.
  virtual std::string double_type() const { return "DOUBLE"; }
  // A query that reads and would write if the read were not read-only.
  virtual std::string writing_read(const std::string& table) const = 0;
  // The URL with the wrong password, a closed port and a missing database (servers only).
  virtual std::string url_with(const std::string& password, int port, const std::string& database) const {
    (void)password, (void)port, (void)database;
    return url();
  }
};

// "sqlite", "duckdb", "postgres" or "mariadb".
std::unique_ptr<DbTarget> make_target(const std::string& kind);

}  // namespace vt::test
