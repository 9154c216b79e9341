#include "app/desktop_fakes.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/server_process.hpp"
#include "support/spawn_program.hpp"

namespace vt::test {
namespace {

// Bash only, with full paths for the few outside tools: the search path holds the fakes alone.
constexpr const char* kFakeProgram = R"sh(#!/bin/bash
dir='@DIR@'
name=${0##*/}
line=$name
for a in "$@"; do line+=$'\x1f'$a; done
/bin/ls -l /proc/$$/fd > "$dir/fds.$$" 2>&1
read -r -a stat < /proc/$$/stat
printf '%s\x1e%s\x1e%s\n' "$$" "${stat[5]}" "$line" >> "$dir/calls"
case $name in zenity|xmessage) exit 0 ;; esac
for ((i = 0; i < ${FAKE_PAGE_PINGS:-0}; i++)); do
  if exec 3<>/dev/tcp/127.0.0.1/9720; then
    printf 'GET /qvl/local/alive HTTP/1.0\r\nHost: 127.0.0.1:9720\r\n\r\n' >&3
    IFS= read -r status <&3
    exec 3<&-
    case $status in *" 200 "*) printf '%s\n' "$EPOCHREALTIME" >> "$dir/pings" ;; esac
  fi
  /bin/sleep 1
done
exec /bin/sleep "${FAKE_BROWSER_STAYS:-0}"
)sh";

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

FakeDesktop::FakeDesktop(const std::vector<std::string>& programs) : dir_("vt-desktop") {
  std::filesystem::create_directories(bin());
  std::filesystem::create_directories(local_app_data());
  std::filesystem::create_directories(dir_ / "user");
  for (const auto& p : programs) add_program(p);
}

FakeDesktop::~FakeDesktop() {
  // A fake that leads its own session is ended with its group; any other one alone, so that a
  // fault in how the launcher starts programs never reaches the test's own group.
  for (const auto& call : calls()) ::kill(call.session == call.pid ? -call.pid : call.pid, SIGKILL);
}

std::string FakeDesktop::program_text() const {
  std::string text = kFakeProgram;
  text.replace(text.find("@DIR@"), 5, dir_.path().string());
  return text;
}

void FakeDesktop::add_program(const std::string& name) {
  const auto file = bin() / name;
  write_file(file, program_text());
  ::chmod(file.c_str(), 0755);
}

void FakeDesktop::write_config(const std::string& json) const {
  write_file(home() / "config.json", json);
}

std::vector<FakeCall> FakeDesktop::calls(const std::string& program) const {
  std::vector<FakeCall> out;
  std::istringstream lines(read_file_or_empty(dir_ / "calls"));
  std::string line;
  while (std::getline(lines, line)) {
    auto fields = split(line, '\x1e');
    if (fields.size() != 3) continue;
    auto words = split(fields[2], '\x1f');
    FakeCall call;
    call.pid = std::stoi(fields[0]);
    call.session = std::stoi(fields[1]);
    call.program = words[0];
    call.args.assign(words.begin() + 1, words.end());
    call.descriptors = read_file_or_empty(dir_ / ("fds." + fields[0]));
    if (program.empty() || call.program == program) out.push_back(std::move(call));
  }
  return out;
}

std::vector<double> FakeDesktop::pings() const {
  std::vector<double> out;
  std::istringstream lines(read_file_or_empty(dir_ / "pings"));
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) out.push_back(std::stod(line));
  return out;
}

Launch::Launch(const FakeDesktop& desktop, LaunchOptions options) {
  static int serial = 0;
  const auto stem = desktop.folder() / ("launch-" + std::to_string(serial++));
  out_ = stem.string() + ".out";
  err_ = stem.string() + ".err";
  std::map<std::string, std::string> vars = {
      {"PATH", desktop.bin().string()},
      {"HOME", (desktop.folder() / "user").string()},
      {"VT_LOCAL_HOME", desktop.home().string()},
      {"LOCALAPPDATA", desktop.local_app_data().string()},
      {"VT_LOCAL_TOKEN", "test-token-0123456789"},
      {"VT_REMOTE", "http://127.0.0.1:9"},
  };
  for (const auto& [k, v] : options.env) {
    if (v.empty()) vars.erase(k);
    else vars[k] = v;
  }
  if (options.program.empty()) options.program = std::filesystem::path(VT_BIN_DIR) / "veltrada";
  std::vector<std::string> argv = {options.program.string()};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  pid_ = spawn_program(argv, vars, out_, err_);
}

Launch::~Launch() { kill(); }

void Launch::kill() {
  if (status_ != -1 || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  status_ = 128 + SIGKILL;
}

int Launch::wait_exit(double seconds) {
  if (status_ != -1) return status_;
  wait_until(
      [this] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      seconds);
  return status_;
}

std::string Launch::out() const { return read_file_or_empty(out_); }
std::string Launch::err() const { return read_file_or_empty(err_); }

bool wait_until(const std::function<bool()>& condition, double seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool server_answers() {
  try {
    auto r = http_request(kLauncherPort, "GET", "/qvl/warehouse/plan", {}, "", 2);
    return r.status == 200 && r.body.find("\"plan\"") != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

bool port_in_use() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kLauncherPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool used = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
  ::close(fd);
  return used;
}

}  // namespace vt::test
