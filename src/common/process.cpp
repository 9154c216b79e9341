#include "common/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace vt::process {
namespace {

constexpr std::size_t kOutputLimit = 1024 * 1024;
constexpr std::size_t kErrorLimit = 64 * 1024;
constexpr int kDiscardOutput = -1;  // standard output on /dev/null

// How a started program is set apart from this one.
enum class Apartness {
  // A new session: the child outlives this process and gets no signal meant for its group.
  session,
  // A process group of its own within this session, so that the whole group can be ended.
  group,
};

// posix_spawn attributes and file actions, released when the start is over. Standard input and
// error are on /dev/null, standard output on `output` (or on /dev/null for kDiscardOutput), and
// standard error on `errors` when given.
class SpawnSetup {
 public:
  SpawnSetup(Apartness apartness, int output, int errors = kDiscardOutput) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    // Ignored signals (SIGPIPE here) are inherited across exec, so reset every signal.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (apartness == Apartness::session) {
      flags |= POSIX_SPAWN_SETSID;
    } else {
      posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr_, flags);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (output == kDiscardOutput) {
      posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions_, output, 1);
    }
    if (errors == kDiscardOutput) {
      posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions_, errors, 2);
    }
    // Above all the listening sockets must not reach a browser that may outlive us: it would
    // keep the port bound, and the next start would take it for another program.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Starts argv[0] (a path); 0, or the error number when it cannot be started.
  int spawn(const std::vector<std::string>& argv, pid_t& pid) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return posix_spawn(&pid, args[0], &actions_, &attr_, args.data(), environ);
  }

  // As spawn; throws std::system_error when the program cannot be started.
  pid_t start(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    if (const int rc = spawn(argv, pid); rc != 0)
      throw std::system_error(rc, std::generic_category(),
                              argv.empty() ? "no program" : "cannot start " + argv[0]);
    return pid;
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True once the process has ended; it is not reaped, so that its id (and its group's) stays
// taken.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Reads `out` (and `err`, unless -1) until their writers close them or the deadline passes,
// keeping the first kOutputLimit bytes of the output and kErrorLimit bytes of the errors.
void read_until(int out, int err, std::chrono::steady_clock::time_point deadline, ProgramRun& run) {
  char buffer[4096];
  pollfd p[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* into[2] = {&run.output, &run.errors};
  const std::size_t limits[2] = {kOutputLimit, kErrorLimit};
  int open = err < 0 ? 1 : 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      return;
    }
    const int ready = ::poll(p, err < 0 ? 1 : 2, static_cast<int>(left.count()));
    if (ready <= 0) continue;  // interrupted, or the time is up
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the program closed this stream
        p[i].fd = -1;
        --open;
        continue;
      }
      std::string& text = *into[i];
      if (text.size() < limits[i])
        text.append(buffer, std::min<std::size_t>(n, limits[i] - text.size()));
    }
  }
}

bool is_executable_file(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view left = path ? path : "";
  while (true) {
    auto colon = left.find(':');
    std::string_view dir = left.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(std::string(dir)) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    left.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

void start_detached(const std::vector<std::string>& argv) {
  SpawnSetup setup(Apartness::session, kDiscardOutput);
  pid_t pid = setup.start(argv);
  std::thread([pid] { wait_for(pid); }).detach();
}

int run_to_end(const std::vector<std::string>& argv) {
  SpawnSetup setup(Apartness::session, kDiscardOutput);
  return wait_for(setup.start(argv));
}

std::optional<ProgramRun> run_for_output(const std::vector<std::string>& argv, double limit_s,
                                         Errors errors) {
  if (argv.empty()) return std::nullopt;
  const std::optional<std::filesystem::path> program = find_program(argv[0]);
  if (!program) return std::nullopt;
  std::vector<std::string> args = argv;
  args[0] = program->string();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  int error_fds[2] = {-1, kDiscardOutput};
  if (errors == Errors::keep && pipe2(error_fds, O_CLOEXEC) != 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  pid_t pid = 0;
  const int rc = SpawnSetup(Apartness::group, pipe_fds[1], error_fds[1]).spawn(args, pid);
  ::close(pipe_fds[1]);
  if (error_fds[1] >= 0) ::close(error_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    if (error_fds[0] >= 0) ::close(error_fds[0]);
    return std::nullopt;
  }

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limit_s));
  read_until(pipe_fds[0], error_fds[0], deadline, run);
  ::close(pipe_fds[0]);
  if (error_fds[0] >= 0) ::close(error_fds[0]);
  // Wait (without reaping, so that the group's id stays taken) for the program to end, then end
  // whatever it left behind in its group.
  while (!run.timed_out && !has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) run.timed_out = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  run.exit_status = wait_for(pid);
  return run;
}

}  // namespace vt::process
