#pragma once
// Runs the real veltrada program in a child process on a free loopback port with a temporary
// home folder, for black-box tests; ended when the object goes away.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt::test {

// A free TCP port on 127.0.0.1 (bound and released; good enough for tests).
int free_port();

struct ServerOptions {
  std::filesystem::path home;                  // VT_LOCAL_HOME (required)
  std::string token = "test-token-0123456789";  // VT_LOCAL_TOKEN
  std::string remote = "http://127.0.0.1:9";    // VT_REMOTE: a dead port unless a fake is given
  std::map<std::string, std::string> env;       // more variables (override the above and
                                                // VT_NO_WINDOW=1, which is set by default)
  std::vector<std::string> args;                // program arguments
  std::filesystem::path program;                // default: the built veltrada
  bool wait_ready = true;                       // wait for the "Veltrada local on" line
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerOptions options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return options_.token; }
  // Everything the program wrote to standard error so far (and standard output).
  std::string stderr_text() const;
  std::string stdout_text() const;
  // Waits up to `seconds` for the program to end; its exit status, or -1 when still running.
  int wait_exit(double seconds);

 private:
  ServerOptions options_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::filesystem::path out_file_, err_file_;
  int exit_status_ = -1;
};

struct RawResponse {
  int status = 0;
  std::string head;  // status line and headers, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const;  // first of that name, "" when none
};

// Sends exactly `request` (a whole HTTP request as bytes) to 127.0.0.1:port and reads the
// answer until the server closes the connection.
RawResponse raw_exchange(int port, const std::string& request, double timeout_s = 10,
                         const std::string& address = "127.0.0.1");

// A connected socket to address:port, or -1.
int connect_to(const std::string& address, int port);

// Builds and sends a request with the given headers; adds "Host: 127.0.0.1:<port>" unless a
// Host header is given, and Content-Length for a body.
RawResponse http_request(int port, const std::string& method, const std::string& target,
                         std::vector<std::pair<std::string, std::string>> headers = {},
                         const std::string& body = "", double timeout_s = 10);

}  // namespace vt::test
