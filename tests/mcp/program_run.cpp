/*
 * Starts a child program with its standard streams tied to files in a scratch folder, polls until
 * it ends or its time is up, and returns its exit status with both output texts. With files
 * instead of pipes the child never has to wait for a reader, so one polling loop is enough here.
 */
#include "program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

extern char** environ;

namespace vt::test {

ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, const std::string& input,
                          const std::filesystem::path& scratch, double timeout_s) {
  // Successive calls get .run-0, .run-1 and so on, so they can share one scratch folder.
  static int serial = 0;
  const std::string stem = (scratch / (".run-" + std::to_string(serial++))).string();
  write_file(stem + ".in", input);

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    // Splits at the first '=' only: A=b=c gives the value "b=c".
    const auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty()) vars.erase(k);
    else vars[k] = v;
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  // These hold bare pointers into `env_text` and `argv_copy`, which must therefore be complete
  // first and outlive the spawn.
  std::vector<char*> envp, args;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (stem + ".in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (stem + ".out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (stem + ".err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv.at(0));

  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // Death by signal is reported as shells do it: signal 15 gives 143.
      result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // SIGKILL cannot be caught, so the blocking wait that follows ends and reaps the child;
    // `exit_status` keeps its -1.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.out = read_file(stem + ".out");
  result.err = read_file(stem + ".err");
  for (const char* ext : {".in", ".out", ".err"}) std::filesystem::remove(stem + ext);
  return result;
}

}  // namespace vt::test
