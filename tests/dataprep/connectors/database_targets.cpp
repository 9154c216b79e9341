/*
 * Gives tests four real databases, chosen by name through make_target, so one test body can run
 * against each. The file targets own a temporary folder each, so two objects do not share data;
 * the server targets hold nothing and pass their calls to one server per kind. The overrides cover
 * where dialects and clients differ, above all rows(), which brings each client's output to the
 * same text.
 */
#include "database_targets.hpp"

#include <stdexcept>

#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "support/command.hpp"
#include "support/database_servers.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the search text is
// not replaced again. The search text must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class SqliteTarget : public DbTarget {
 public:
  std::string url() const override { return "sqlite:///" + file_; }
  void run(const std::string& sql) override { rows(sql); }
  std::string rows(const std::string& select) override {
    // The sqlite3 shell by default joins fields with a bar and prints null as nothing, so its
    // output needs no rewriting. With -bail it stops at the first statement that fails.
    const auto result = run_command({"/usr/bin/sqlite3", "-bail", file_}, {}, select + ";\n");
    if (result.status != 0) throw std::runtime_error("sqlite3: " + result.output);
    return result.output;
  }
  std::string double_type() const override { return "REAL"; }
  std::string writing_read(const std::string&) const override { return "PRAGMA user_version = 7"; }

 private:
  // Must stay above file_, whose initial value is built from it: members are initialized in the
  // order they are declared.
  TempDir folder_{"vt-sqlite"};
  std::string file_ = (folder_ / "test.db").string();
};

class DuckTarget : public DbTarget {
 public:
  std::string url() const override { return "duckdb:///" + file_; }
  void run(const std::string& sql) override { rows(sql); }
  std::string rows(const std::string& select) override {
    // Opened anew in each call and closed on return, so this handle does not hold the file while
    // the connector opens it.
    auto database = duck::Database::open_file(file_, false);
    duck::Connection connection(database);
    std::string out;
    for (const auto& row : connection.query(select).fetch_lists()) {
      for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "|" : "") + dataprep::text_form(row[c]);
      out += "\n";
    }
    return out;
  }
  std::string writing_read(const std::string& table) const override {
    return "SELECT * FROM " + table + "; DELETE FROM " + table;
  }

 private:
  TempDir folder_{"vt-duckfile"};
  std::string file_ = (folder_ / "test.duckdb").string();
};

PostgresServer& postgres() {
  static PostgresServer server;  // stopped when the test program ends
  return server;
}

MariaServer& mariadb() {
  static MariaServer server;
  return server;
}

class PostgresTarget : public DbTarget {
 public:
  std::string url() const override { return postgres().url(); }
  void run(const std::string& sql) override { postgres().sql(sql); }
  std::string rows(const std::string& select) override { return postgres().sql(select); }
  std::string double_type() const override { return "DOUBLE PRECISION"; }
  std::string writing_read(const std::string& table) const override {
    // A single statement that hands back the rows it deletes, so the write hides inside what looks
    // like a SELECT.
    return "WITH gone AS (DELETE FROM " + table + " RETURNING *) SELECT * FROM gone";
  }
  std::string url_with(const std::string& password, int port, const std::string& database) const override {
    return std::string("postgresql://") + kDbUser + ":" + password + "@127.0.0.1:" + std::to_string(port) + "/" + database;
  }
};

class MariaTarget : public DbTarget {
 public:
  std::string url() const override { return mariadb().url(); }
  void run(const std::string& sql) override { mariadb().sql(sql); }
  std::string rows(const std::string& select) override {
    // The client separates fields by tabs and writes null as NULL, so a line of 1, tab, NULL
    // becomes 1 and a bar.
    return replace_all(replace_all(mariadb().sql(select), "\t", "|"), "NULL", "");
  }
  std::string writing_read(const std::string& table) const override {
    return "SELECT * FROM " + table + "; DELETE FROM " + table;
  }
  // MariaDB by default reads double quotes as a string, not as a name.
  std::string quote(const std::string& name) const override { return "`" + name + "`"; }
  std::string url_with(const std::string& password, int port, const std::string& database) const override {
    return std::string("mariadb://") + kDbUser + ":" + password + "@127.0.0.1:" + std::to_string(port) + "/" + database;
  }
};

}  // namespace

std::unique_ptr<DbTarget> make_target(const std::string& kind) {
  if (kind == "sqlite") return std::make_unique<SqliteTarget>();
  if (kind == "duckdb") return std::make_unique<DuckTarget>();
  if (kind == "postgres") {
    postgres();  // a server that cannot start fails the test here, saying why
    return std::make_unique<PostgresTarget>();
  }
  if (kind == "mariadb") {
    mariadb();
    return std::make_unique<MariaTarget>();
  }
  throw std::invalid_argument("no test database " + kind);
}

}  // namespace vt::test
