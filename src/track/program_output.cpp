/*
 * Runs a program and collects what it writes to standard output, within a time limit and a size
 * cap. The child is spawned in a process group of its own with its output on a pipe. The parent
 * reads until the pipe ends or time runs out, waits for the program within the same deadline,
 * kills the group and reaps the child last. Nothing is returned when the program cannot be found
 * or started.
 */
#include "track/program_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <thread>

#include "common/process.hpp"

extern char** environ;

namespace vt::track {
namespace {

constexpr std::size_t kOutputLimit = 1024 * 1024;

// Blocks until the child ends and reaps it. An exit gives its own code and a signal gives 128 plus
// its number, so SIGKILL (9) shows as 137; -1 means that waiting failed.
int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// WNOWAIT leaves the child to be reaped later. With WNOHANG the call also succeeds when nothing
// has ended, and si_pid then stays 0, hence the comparison.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

}  // namespace

std::optional<ProgramRun> run_for_output(const std::vector<std::string>& argv, double limit_s) {
  if (argv.empty()) return std::nullopt;
  const std::optional<std::filesystem::path> program = process::find_program(argv[0]);
  if (!program) return std::nullopt;
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy made onto descriptor 1
  // does not carry the flag and stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  // The child starts with default signal handling and nothing blocked, whatever the calling thread
  // had set.
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);  // its own group, so that the whole group can be ended
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  const std::string path = program->string();
  // The path that was found takes the place of argv[0]. The pointers refer to strings in path and
  // argv, which have to outlive the spawn call.
  args.push_back(const_cast<char*>(path.c_str()));
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limit_s));
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left counts as time up, so poll is not called with a zero or
    // negative wait. Output read so far is kept.
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output arrives only when no process holds the write end any more, which is why the
    // parent closed its own copy after spawning. A read error ends the loop too.
    if (n <= 0) break;  // the program closed its output
    // Past the cap the output is still read but dropped, because a full pipe would block the
    // program until the deadline.
    if (run.output.size() < kOutputLimit)
      run.output.append(buffer, std::min<std::size_t>(n, kOutputLimit - run.output.size()));
  }
  ::close(pipe_fds[0]);
  // Wait (without reaping, so that the group's id stays taken) for the program to end, then end
  // whatever it left behind in its group.
  while (!run.timed_out && !has_ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) run.timed_out = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  // Comes after the kill, so it does not wait long even for a program that overran its time.
  run.exit_status = wait_status(pid);
  return run;
}

}  // namespace vt::track
