#include "common/process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace vt::process {
namespace {

// A process that exists and is no zombie.
bool still_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  return !text.empty() && text.find(") Z") == std::string::npos;
}

TEST(ProgramOutput, CapturesStandardOutputAndTheExitStatus) {
  const std::optional<ProgramRun> run =
      run_for_output({"/bin/sh", "-c", "printf 'gho_token\\n'; echo noise >&2; exit 3"}, 10);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "gho_token\n");
  EXPECT_EQ(run->exit_status, 3);
  EXPECT_FALSE(run->timed_out);
}

TEST(ProgramOutput, KeepsStandardErrorApartWhenAsked) {
  // Much more than a pipe holds on both streams at once: neither may block the other.
  const std::optional<ProgramRun> run = run_for_output(
      {"/bin/sh", "-c",
       "head -c 200000 /dev/zero | tr '\\0' e >&2; head -c 200000 /dev/zero | tr '\\0' o; "
       "echo 'ERROR: no subtitles' >&2; exit 1"},
      10, Errors::keep);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_status, 1);
  EXPECT_EQ(run->output, std::string(200000, 'o'));
  EXPECT_EQ(run->errors, std::string(64 * 1024, 'e')) << "the first 64 KiB of the errors";
  EXPECT_FALSE(run->timed_out);
  const std::optional<ProgramRun> tail =
      run_for_output({"/bin/sh", "-c", "echo out; echo 'ERROR: no subtitles' >&2"}, 10,
                     Errors::keep);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->output, "out\n");
  EXPECT_EQ(tail->errors, "ERROR: no subtitles\n");
}

TEST(ProgramOutput, MissingProgramGivesNothing) {
  EXPECT_FALSE(run_for_output({"no-such-program-vt-test"}, 1));
  EXPECT_FALSE(run_for_output({}, 1));
}

TEST(ProgramOutput, TheProgramGetsAGroupOfItsOwnAndNothingOfOurs) {
  // A descriptor without close-on-exec, as a library might leave one, and an ignored signal.
  const int leaky = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(leaky, 0);
  auto old_pipe = ::signal(SIGPIPE, SIG_IGN);
  const std::optional<ProgramRun> run = run_for_output(
      {"/bin/sh", "-c",
       "echo $$; cut -d' ' -f5 /proc/$$/stat; grep SigIgn /proc/$$/status; ls -l /proc/$$/fd"},
      10);
  ::signal(SIGPIPE, old_pipe);
  ::close(leaky);
  ASSERT_TRUE(run);
  std::istringstream lines(run->output);
  std::string pid, group, ignored;
  std::getline(lines, pid);
  std::getline(lines, group);
  std::getline(lines, ignored);
  EXPECT_EQ(group, pid) << "a process group of its own";
  const auto ignored_mask = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored_mask & (1ull << (SIGPIPE - 1)), 0u) << "signals ignored here are reset: " << ignored;
  const std::string fds = run->output.substr(run->output.find("total"));
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  for (const char* fd : {" 0 -> /dev/null", " 1 -> pipe:", " 2 -> /dev/null"})
    EXPECT_NE(fds.find(fd), std::string::npos) << fds;
}

TEST(ProgramOutput, OverrunEndsTheProgramAndWhatItStarted) {
  test::TempDir dir;
  const std::string pid_file = (dir / "child.pid").string();
  // The program starts a child of its own that would outlive it, then hangs.
  const std::optional<ProgramRun> run = run_for_output(
      {"/bin/sh", "-c", "sleep 300 & echo $! > " + pid_file + "; echo started; sleep 300"}, 0.5);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->output, "started\n");
  EXPECT_EQ(run->exit_status, 128 + SIGKILL);
  const pid_t child = std::stoi(test::read_file(pid_file));
  // The killed child may stay a zombie of init for a moment, but it no longer runs.
  for (int i = 0; i < 500 && still_running(child); ++i) usleep(10000);
  EXPECT_FALSE(still_running(child));
}

}  // namespace
}  // namespace vt::process
