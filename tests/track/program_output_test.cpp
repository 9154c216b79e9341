#include "track/program_output.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace vt::track {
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

TEST(ProgramOutput, MissingProgramGivesNothing) {
  EXPECT_FALSE(run_for_output({"no-such-program-vt-test"}, 1));
  EXPECT_FALSE(run_for_output({}, 1));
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
}  // namespace vt::track
