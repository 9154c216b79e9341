/*
 * Brings up throwaway PostgreSQL and MariaDB servers, each constructor returning only after a
 * login as the test user has worked. Both follow one order: check the programs, create the data
 * directory, choose a port, start the server, then prove it answers. PostgreSQL is started and
 * stopped through pg_ctl, so only a flag records that it runs. MariaDB is a direct child process,
 * so its pid is kept, signalled and reaped here. The helpers at the top turn a failed command into
 * an exception with its output.
 */
#include "support/database_servers.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/command.hpp"
#include "support/server_process.hpp"
#include "support/spawn_program.hpp"

extern char** environ;

namespace vt::test {

namespace fs = std::filesystem;

namespace {

const fs::path kPostgresBin = "/usr/lib/postgresql/15/bin";

bool is_root() { return geteuid() == 0; }

// argv run as the postgres user when this process is root (initdb and postgres refuse root).
std::vector<std::string> as_postgres(std::vector<std::string> argv) {
  if (!is_root()) return argv;
  // The `--` keeps runuser from reading the options of argv as its own.
  std::vector<std::string> wrapped = {"/usr/sbin/runuser", "-u", "postgres", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// Hands the folder and its contents to the postgres user, because PostgreSQL insists on owning its
// data directory. The iterator does not yield the starting folder itself, so that is changed
// separately at the end.
void give_to_postgres(const fs::path& path) {
  if (!is_root()) return;
  const passwd* user = getpwnam("postgres");
  if (user == nullptr) throw std::runtime_error("PostgreSQL test server: there is no postgres user (install postgresql)");
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown failed");
  }
  if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown failed");
}

void require(const fs::path& program, const char* package) {
  if (!fs::exists(program)) {
    throw std::runtime_error(program.string() + " is missing: install the Debian package " + package +
                             " (scripts/setup does)");
  }
}

// Turns any non-zero status into an exception that carries the program's output. A timeout after
// 120 seconds counts as well, since run_command then leaves the status at -1.
CommandResult checked(const std::vector<std::string>& argv, const std::string& what,
                      const std::vector<std::string>& env = {}, const std::string& input = "") {
  CommandResult result = run_command(argv, env, input, 120);
  if (result.status != 0) throw std::runtime_error(what + " failed:\n" + result.output);
  return result;
}

}  // namespace

PostgresServer::PostgresServer() {
  require(kPostgresBin / "initdb", "postgresql");
  folder_ = std::make_unique<TempDir>("vt-pg");
  const fs::path data = *folder_ / "data";
  // Written before the change of owner so that the change covers it; initdb takes the new user's
  // password from this file.
  write_file(*folder_ / "pw", kDbPassword);
  give_to_postgres(folder_->path());
  checked(as_postgres({(kPostgresBin / "initdb").string(), "-D", data.string(), "-U", kDbUser, "--pwfile",
                       (*folder_ / "pw").string(), "--auth=scram-sha-256", "-E", "UTF8", "--no-sync", "--no-instructions"}),
          "PostgreSQL initdb");
  port_ = free_port();
  // With `-w -t 60` pg_ctl returns once the server accepts connections, or fails after 60 seconds,
  // well inside the limit in checked(). The socket goes into the temporary folder, and the last
  // three settings give up crash safety for speed.
  checked(as_postgres({(kPostgresBin / "pg_ctl").string(), "-D", data.string(), "-l", (*folder_ / "log").string(), "-w",
                       "-t", "60", "-o",
                       "-p " + std::to_string(port_) + " -k " + folder_->path().string() +
                           " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off",
                       "start"}),
          "PostgreSQL start on port " + std::to_string(port_));
  started_ = true;
  // The destructor does not run when a constructor throws, so the server has to be stopped here.
  try {
    // Runs while database_ is still "postgres", because psql cannot connect to a database that
    // does not exist yet. Calls after the constructor go to kDbName.
    sql(std::string("CREATE DATABASE ") + kDbName);
  } catch (...) {
    stop();
    throw;
  }
  database_ = kDbName;
}

PostgresServer::~PostgresServer() { stop(); }

void PostgresServer::stop() {
  // The flag is cleared first, so a second call does nothing. Immediate mode skips the orderly
  // shutdown, which would only cost time for data nobody keeps.
  if (std::exchange(started_, false)) {
    run_command(as_postgres({(kPostgresBin / "pg_ctl").string(), "-D", (*folder_ / "data").string(), "-m", "immediate",
                             "-w", "stop"}),
                {}, "", 60);
  }
}

// The encoded password is needed because the plain one holds `:`, `@` and `/`, which a URL parser
// would take for separators.
std::string PostgresServer::url() const {
  return std::string("postgresql://") + kDbUser + ":" + kDbPasswordInUrl + "@127.0.0.1:" + std::to_string(port_) + "/" +
         kDbName;
}

// The statements reach psql on standard input through `-f -`. ON_ERROR_STOP makes it exit with an
// error at the first failing statement instead of carrying on, and checked() throws on that.
// PGPASSWORD avoids a prompt, and `-X` keeps a personal psqlrc from changing the output.
std::string PostgresServer::sql(const std::string& statements) const {
  return checked({(kPostgresBin / "psql").string(), "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                  std::to_string(port_), "-U", kDbUser, "-d", database_, "-f", "-"},
                 "psql", {std::string("PGPASSWORD=") + kDbPassword}, statements)
      .output;
}

MariaServer::MariaServer() {
  const fs::path install = "/usr/bin/mariadb-install-db";
  const fs::path server = "/usr/sbin/mariadbd";
  require(install, "mariadb-server");
  require(server, "mariadb-server");
  folder_ = std::make_unique<TempDir>("vt-maria");
  const fs::path data = *folder_ / "data";
  std::vector<std::string> user_flag;
  // mariadbd refuses to run as root unless that user is named explicitly.
  if (is_root()) user_flag = {"--user=root"};
  std::vector<std::string> argv = {install.string(), "--no-defaults", "--datadir=" + data.string(),
                                   "--auth-root-authentication-method=normal", "--skip-test-db"};
  argv.insert(argv.end(), user_flag.begin(), user_flag.end());
  checked(argv, "mariadb-install-db");
  // The server runs this file as it starts, so no client has to log in to create the test user.
  // Host '%' also matches the loopback address the tests connect from.
  write_file(*folder_ / "init.sql", std::string("CREATE DATABASE IF NOT EXISTS ") + kDbName + ";\n" +
                                        "CREATE USER '" + kDbUser + "'@'%' IDENTIFIED BY '" + kDbPassword + "';\n" +
                                        "GRANT ALL ON *.* TO '" + kDbUser + "'@'%';\n");
  port_ = free_port();
  std::vector<std::string> run = {server.string(),
                                  "--no-defaults",
                                  "--datadir=" + data.string(),
                                  "--port=" + std::to_string(port_),
                                  "--bind-address=127.0.0.1",
                                  "--socket=" + (*folder_ / "sock").string(),
                                  "--pid-file=" + (*folder_ / "pid").string(),
                                  "--init-file=" + (*folder_ / "init.sql").string(),
                                  "--skip-log-bin",
                                  "--innodb-buffer-pool-size=64M",
                                  "--innodb-flush-log-at-trx-commit=0",
                                  "--innodb-doublewrite=0",
                                  "--skip-name-resolve"};
  run.insert(run.end(), user_flag.begin(), user_flag.end());
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    // Split at the first `=` only, since a value may hold more: `A=b=c` gives A the value `b=c`.
    // Entries without one are left out.
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  pid_ = spawn_program(run, env, *folder_ / "out", *folder_ / "err");
  try {
    wait_until_ready();
  } catch (...) {
    stop();
    throw;
  }
}

// Waits in two stages: up to 60 seconds for the port to open, then for the test user's login to
// succeed. Each failure throws with the output that explains it, and the constructor then calls
// stop().
void MariaServer::wait_until_ready() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    int status = 0;
    // A match means the server has ended and is now reaped. Clearing pid_ keeps stop() from
    // signalling a number the system may have given to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("mariadbd ended at start:\n" + read_file(*folder_ / "err"));
    }
    const int fd = connect_to("127.0.0.1", port_);
    if (fd >= 0) {
      close(fd);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("mariadbd did not answer on port " + std::to_string(port_) + ":\n" +
                               read_file(*folder_ / "err"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The init file runs before the port opens; wait until the test user can log in.
  for (int attempt = 0;; ++attempt) {
    // The password is joined to `-p`, because the client would read a separate word as a database
    // name.
    const auto probe = run_command({"/usr/bin/mariadb", "--no-defaults", "-h", "127.0.0.1", "-P", std::to_string(port_),
                                    "-u", kDbUser, std::string("-p") + kDbPassword, "-e", "SELECT 1"},
                                   {}, "", 10);
    if (probe.status == 0) break;
    // Tested after a failed probe with attempt counting from 0, so the 102nd failure, attempt 101,
    // is the one that throws.
    if (attempt > 100) throw std::runtime_error("MariaDB test user cannot log in:\n" + probe.output);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

MariaServer::~MariaServer() { stop(); }

// Asks for an orderly shutdown and, after 30 seconds, forces the end. The child is waited for on
// both paths. With pid_ at -1, after an earlier stop or a server that ended by itself, nothing
// happens.
void MariaServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
}

std::string MariaServer::url(const std::string& scheme) const {
  return scheme + "://" + kDbUser + ":" + kDbPasswordInUrl + "@127.0.0.1:" + std::to_string(port_) + "/" + kDbName;
}

// No password is passed: the `normal` authentication method chosen at installation leaves root
// without one.
std::string MariaServer::sql(const std::string& statements) const {
  return checked({"/usr/bin/mariadb", "--no-defaults", "--batch", "--skip-column-names",
                  "--socket=" + (*folder_ / "sock").string(), "-u", "root", kDbName},
                 "mariadb client", {}, statements)
      .output;
}

}  // namespace vt::test
