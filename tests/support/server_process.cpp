/*
 * Starts the server as a child process with its output sent to files, and talks to it over plain
 * sockets. The constructor picks a port, builds the environment, spawns the program and by default
 * polls its output for the ready line. http_request() composes the text of a request and
 * raw_exchange() sends it and splits the answer, so tests can also send bytes that no proper
 * client would.
 */
#include "support/server_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/spawn_program.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace vt::test {

// The caller owns the returned descriptor and must close it. SOCK_CLOEXEC keeps it out of programs
// started later.
int connect_to(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int free_port() {
  // Binding to port 0 lets the kernel choose, and getsockname reads the choice back.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

ServerProcess::ServerProcess(ServerOptions options) : options_(std::move(options)) {
  port_ = free_port();
  if (options_.program.empty()) options_.program = std::filesystem::path(VT_BIN_DIR) / "veltrada";
  // Together with the process id this keeps the output files of several servers apart. They lie
  // beside the home folder, not in it, so the server's home holds none of the harness's files.
  static int serial = 0;
  auto stem = options_.home.parent_path() / (".server-" + std::to_string(getpid()) + "-" +
                                             std::to_string(serial++));
  out_file_ = stem.string() + ".out";
  err_file_ = stem.string() + ".err";

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Split at the first "=" only, since a value may hold more of them: "A=b=c" gives A the value
    // "b=c".
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["VT_LOCAL_HOME"] = options_.home.string();
  vars["VT_LOCAL_PORT"] = std::to_string(port_);
  vars["VT_LOCAL_TOKEN"] = options_.token;
  vars["VT_REMOTE"] = options_.remote;
  vars["VT_NO_WINDOW"] = "1";  // the launcher serves alone: no window, no tray
  vars["VT_PLACES_URL"] = "http://127.0.0.1:9";  // Google Places only as a test's fake
  // Secrets saved by a test must never reach the developer's own keyring.
  vars.erase("DBUS_SESSION_BUS_ADDRESS");
  // Applied last, so a test's own variables win over everything set above.
  for (const auto& [k, v] : options_.env) vars[k] = v;
  // port_ must follow an override, or the helpers would talk to the wrong port: VT_LOCAL_PORT=9000
  // in `env` makes it 9000. An empty value leaves port_ at the free port.
  if (auto it = vars.find("VT_LOCAL_PORT"); it != vars.end() && !it->second.empty())
    port_ = std::atoi(it->second.c_str());
  std::vector<std::string> argv = {options_.program.string()};
  argv.insert(argv.end(), options_.args.begin(), options_.args.end());
  pid_ = spawn_program(argv, vars, out_file_, err_file_);
  if (!options_.wait_ready) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file_or_empty(out_file_).find("Veltrada local on") != std::string::npos) return;
    // A program that has already ended will never print the line, so the wait stops early and its
    // standard error goes into the exception.
    if (wait_exit(0) != -1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the server did not start: " + stderr_text());
}

ServerProcess::~ServerProcess() {
  // Only a child that has not been waited for is killed: after wait_exit() has reaped it, the
  // system may give its id to another process. The waitpid keeps a killed child from staying a
  // zombie.
  if (exit_status_ == -1 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove(out_file_, ec);
  std::filesystem::remove(err_file_, ec);
}

std::string ServerProcess::stderr_text() const { return read_file_or_empty(err_file_); }
std::string ServerProcess::stdout_text() const { return read_file_or_empty(out_file_); }

int ServerProcess::wait_exit(double seconds) {
  // The status is kept because a child can be reaped only once; a second waitpid would fail.
  if (exit_status_ != -1) return exit_status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A program ended by a signal gives 128 plus its number, as shells do: SIGKILL (9) gives
      // 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    // Checked after waitpid, so `seconds` = 0 still looks once and returns without sleeping.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string RawResponse::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

RawResponse raw_exchange(int port, const std::string& request, double timeout_s,
                         const std::string& address) {
  int fd = connect_to(address, port);
  if (fd < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  std::string_view left = request;
  while (!left.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test process.
    ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
    // A failed send does not end the exchange: a server may answer and close before it has taken
    // the whole request, and that answer is still read.
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string data;
  char buf[65536];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    // The time left is worked out anew for each read, so timeout_s bounds the whole answer and not
    // each pause. When it runs out, what has arrived is still parsed.
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count());
    if (ms <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  RawResponse r;
  // Without a blank line everything received counts as the head and the body is empty. A chunked
  // body keeps its chunk lines, as nothing is decoded.
  auto end = data.find("\r\n\r\n");
  r.head = data.substr(0, end);
  r.body = end == std::string::npos ? "" : data.substr(end + 4);
  std::istringstream lines(r.head);
  std::string line;
  std::getline(lines, line);
  // In "HTTP/1.1 200 OK" the code starts at offset 9. A shorter first line, or no answer, leaves
  // the status at 0.
  if (line.size() > 12) r.status = std::atoi(line.c_str() + 9);
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  return r;
}

RawResponse http_request(int port, const std::string& method, const std::string& target,
                         std::vector<std::pair<std::string, std::string>> headers,
                         const std::string& body, double timeout_s) {
  // Looked for without regard to case, so a test can send a Host of its own and no second one is
  // added.
  bool has_host = false;
  for (const auto& [k, v] : headers) has_host |= strcasecmp(k.c_str(), "Host") == 0;
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  if (!has_host) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  // POST and PUT state their length even when it is 0, so the server need not guess whether a body
  // follows.
  if (!body.empty() || method == "POST" || method == "PUT")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Asks the server to close after the answer, which is how raw_exchange() knows the end;
  // otherwise it would wait for its timeout.
  text += "Connection: close\r\n\r\n" + body;
  return raw_exchange(port, text, timeout_s);
}

}  // namespace vt::test
