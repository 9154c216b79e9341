#pragma once
// Real database servers for tests, each in a temporary folder on a free loopback port, started
// by the test that needs it and stopped when the object goes away: PostgreSQL 15 (initdb and
// pg_ctl; as the postgres user when the tests run as root) and MariaDB (mariadb-install-db and
// mariadbd). A server that cannot start throws std::runtime_error saying why.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/temp_dir.hpp"

namespace vt::test {

// The login every test server has: a user whose password needs percent-encoding in a URL.
inline constexpr const char* kDbUser = "vt";
inline constexpr const char* kDbPassword = "s3cret:p@ss/word";
inline constexpr const char* kDbPasswordInUrl = "s3cret%3Ap%40ss%2Fword";
inline constexpr const char* kDbName = "vt";

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  int port() const { return port_; }
  // postgresql://vt:<password>@127.0.0.1:<port>/vt
  std::string url() const;
  // Runs SQL through psql as the test user and gives its unaligned, tuples-only output (fields
  // separated by "|"); throws with psql's output when it fails.
  std::string sql(const std::string& statements) const;

 private:
  void stop();
  std::unique_ptr<TempDir> folder_;
  int port_ = 0;
  bool started_ = false;
  std::string database_ = "postgres";  // kDbName once it is made
};

class MariaServer {
 public:
  MariaServer();
  ~MariaServer();
  MariaServer(const MariaServer&) = delete;
  MariaServer& operator=(const MariaServer&) = delete;

  int port() const { return port_; }
  // mariadb://vt:<password>@127.0.0.1:<port>/vt (scheme given, "mariadb" by default)
  std::string url(const std::string& scheme = "mariadb") const;
  // Runs SQL through the mariadb client as root on the private socket, in the database vt;
  // tab-separated output without column names.
  std::string sql(const std::string& statements) const;

 private:
  void wait_until_ready();
  void stop();
  std::unique_ptr<TempDir> folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace vt::test
