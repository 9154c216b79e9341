// The pieces of the Linux desktop layer, each on its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/app_window.hpp"
#include "app/launcher_log.hpp"
#include "app/message_box.hpp"
#include "app/tray_image.hpp"
#include "common/process.hpp"
#include "common/trust_store.hpp"
#include "support/temp_dir.hpp"

namespace vt::app {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Sets an environment variable for the life of the object (or removes it for nullopt).
class ScopedEnv {
 public:
  // Takes the old value before changing anything, and copies it, because the pointer from getenv
  // may stop being valid once setenv or unsetenv runs.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Tells "was not set" from "was set to an empty string", so both states come back exactly.
  // Objects end in reverse order, so nested changes of one variable unwind correctly.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The first line names bash by its full path, so a script still runs while a test has replaced
// PATH with its own folder.
void write_script(const std::filesystem::path& file, const std::string& body) {
  write_file(file, "#!/bin/bash\n" + body);
  ::chmod(file.c_str(), 0755);
}

// Tests the condition before each 50 ms sleep, so a condition that already holds costs no time.
// After 200 rounds, about 10 seconds, it gives up.
bool wait_for(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Each row fills the folders a and b, which stand on PATH in that order. With google-chrome in a
// and chromium in b, the answer is b/chromium: the order of the browser list decides first, and
// the order of PATH only decides between two programs of the same name.
TEST(AppWindow, BrowserIsTheSettingsChoiceElseTheFirstOfTheListOnThePath) {
  struct Case {
    const char* name;
    std::vector<std::string> first_dir, second_dir;  // executables in two PATH entries
    std::optional<std::string> setting;
    std::optional<std::string> expected;  // "dir/name"
  };
  const Case cases[] = {
      {"nothing", {}, {}, std::nullopt, std::nullopt},
      {"one", {}, {"google-chrome"}, std::nullopt, "b/google-chrome"},
      {"list order beats path order", {"google-chrome"}, {"chromium"}, std::nullopt, "b/chromium"},
      {"edge first", {"chromium-browser"}, {"microsoft-edge-stable"}, std::nullopt,
       "b/microsoft-edge-stable"},
      {"path order for one name", {"chromium"}, {"chromium"}, std::nullopt, "a/chromium"},
      {"the setting's program", {"chromium"}, {"vivaldi"}, "vivaldi", "b/vivaldi"},
      {"a setting that is not found", {"chromium"}, {}, "vivaldi", "a/chromium"},
      {"an empty setting", {"chromium"}, {}, "", "a/chromium"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& n : c.first_dir) write_script(dir / "a" / n, "exit 0\n");
    for (const auto& n : c.second_dir) write_script(dir / "b" / n, "exit 0\n");
    // Not programs: a file without the executable bit and a folder.
    write_file(dir / "a" / "microsoft-edge", "");
    // Folders normally carry execute bits, so a lookup that tested permission alone could take
    // this one for a program.
    std::filesystem::create_directories(dir / "a" / "google-chrome-stable");
    // PATH is replaced, not extended, so a browser installed on this computer cannot change the
    // result.
    ScopedEnv path("PATH", (dir / "a").string() + ":" + (dir / "b").string());
    ScopedEnv setting("VT_APP_BROWSER", c.setting);
    auto found = find_app_browser();
    if (!c.expected) {
      EXPECT_FALSE(found);
    } else {
      // Stops the test before the empty optional would be dereferenced below.
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, dir / *c.expected);
    }
  }
  TempDir dir;
  write_script(dir / "own-browser", "exit 0\n");
  // With no usable folder on PATH, the result can only come from the setting.
  ScopedEnv path("PATH", "/nowhere");
  ScopedEnv setting("VT_APP_BROWSER", (dir / "own-browser").string());
  EXPECT_EQ(find_app_browser(), dir / "own-browser") << "a setting may be a path";
}

// The lists are compared whole, so a change in the order of the flags fails the test as well as a
// missing flag.
TEST(AppWindow, ArgumentsOpenThePageAsAnAppOnItsOwnProfile) {
  const std::vector<std::string> plain = {
      "--app=http://localhost:9720/workspace#warehouse",
      "--user-data-dir=/data/Veltrada/window",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-sync",
      "--window-size=1400,900",
  };
  EXPECT_EQ(app_window_arguments("http://localhost:9720/workspace#warehouse",
                                 "/data/Veltrada/window", false),
            plain);
  // Chromium refuses to run as root with its sandbox on. The third argument stands for that case
  // and adds one flag at the end.
  auto as_root = plain;
  as_root.push_back("--no-sandbox");
  EXPECT_EQ(app_window_arguments("http://localhost:9720/workspace#warehouse",
                                 "/data/Veltrada/window", true),
            as_root);
}

TEST(ProgramStart, ADetachedProgramGetsNothingOfOursAndLeavesNoZombie) {
  TempDir dir;
  const auto report = dir / "report";
  // The script describes its own shell through $$. In /proc/<pid>/stat, field 5 counted from zero
  // is the session id; splitting at blanks works because the name "probe" has none. The ids are
  // written to a side file and renamed last, so once the report exists, the .fds and .sig files
  // are complete too.
  write_script(dir / "probe",
               "/bin/ls -l /proc/$$/fd > '" + report.string() + ".fds'\n"
               "read -r -a st < /proc/$$/stat\n"
               "echo \"$$ ${st[5]}\" > '" + report.string() + ".ids'\n"
               "/bin/grep SigIgn /proc/$$/status > '" + report.string() + ".sig'\n"
               "mv '" + report.string() + ".ids' '" + report.string() + "'\n");
  // A descriptor without close-on-exec, as a library might leave one, and an ignored signal.
  int leaky = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(leaky, 0);
  // An ignored signal stays ignored across exec, while a handler is reset to the default. Ignoring
  // is therefore the state that a started program could inherit.
  auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  process::start_detached({(dir / "probe").string()});
  // Restored before the first assertion that follows, so a failure there cannot leave SIGPIPE
  // ignored for later tests.
  std::signal(SIGPIPE, old_pipe);
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(report); }));
  std::istringstream ids(read_file(report));
  pid_t pid = 0, session = 0;
  ids >> pid >> session;
  EXPECT_EQ(session, pid) << "a session of its own";
  const std::string fds = read_file(report.string() + ".fds");
  // An open socket is listed as a link to "socket:[number]", so the word would show that the leaky
  // descriptor was passed on.
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  for (const char* fd : {" 0 -> /dev/null", " 1 -> /dev/null", " 2 -> /dev/null"})
    EXPECT_NE(fds.find(fd), std::string::npos) << fds;
  const std::string sig = read_file(report.string() + ".sig");
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is 13 on Linux, so its
  // bit is 0x1000.
  const auto ignored = std::stoull(sig.substr(sig.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "signals ignored here are reset: " << sig;
  // Reaped once it ended: no zombie entry stays behind.
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
  ::close(leaky);
}

TEST(ProgramStart, RunToEndGivesTheExitStatusAndAMissingProgramThrows) {
  TempDir dir;
  write_script(dir / "three", "exit 3\n");
  // The script ends itself by a signal and so has no exit status. The result follows the shell's
  // convention: SIGTERM is 15, which gives 143.
  write_script(dir / "killed", "kill -TERM $$\n");
  EXPECT_EQ(process::run_to_end({(dir / "three").string()}), 3);
  EXPECT_EQ(process::run_to_end({(dir / "killed").string()}), 128 + SIGTERM);
  EXPECT_THROW(process::run_to_end({(dir / "missing").string()}), std::system_error);
  // A detached program's exit status is not handed back, so the exception is how the caller learns
  // that the start failed.
  EXPECT_THROW(process::start_detached({(dir / "missing").string()}), std::system_error);
  EXPECT_THROW(process::start_detached({}), std::system_error);
}

TEST(MessageBox, ShowsABoxWhenItCanAndElseWritesTheText) {
  struct Case {
    const char* name;
    std::optional<std::string> display, wayland;
    std::vector<std::pair<std::string, int>> helpers;  // fake helpers and their exit status
    std::string shown_by;                              // "" for none
    bool on_stdout;
  };
  const Case cases[] = {
      {"zenity on X", ":5", std::nullopt, {{"zenity", 0}, {"xmessage", 0}}, "zenity", false},
      {"zenity on Wayland", std::nullopt, "wayland-0", {{"zenity", 0}}, "zenity", false},
      {"xmessage alone", ":5", std::nullopt, {{"xmessage", 0}}, "xmessage", false},
      {"no display", std::nullopt, std::nullopt, {{"zenity", 0}}, "", true},
      {"an empty display", "", std::nullopt, {{"zenity", 0}}, "", true},
      {"no helper", ":5", std::nullopt, {}, "", true},
      {"a failing helper", ":5", std::nullopt, {{"zenity", 1}, {"xmessage", 0}}, "zenity", true},
  };
  // The characters <, > and & would be read as markup by zenity, so they must arrive unchanged,
  // next to --no-markup.
  const std::string text = "Port 9720 is <b>taken</b> & more";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Each fake appends its own name and then its arguments, one to a line, so a second helper
    // started by mistake would show as extra lines. printf is built into bash and needs no PATH.
    for (const auto& [helper, status] : c.helpers)
      write_script(dir / helper, "printf '%s\\n' \"${0##*/}\" \"$@\" >> '" +
                                     (dir / "shown").string() + "'\nexit " +
                                     std::to_string(status) + "\n");
    // Hides the real zenity and xmessage, which would otherwise open a window.
    ScopedEnv path("PATH", dir.path().string());
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    testing::internal::CaptureStdout();
    message(text);
    const std::string out = testing::internal::GetCapturedStdout();
    // In the row with the failing helper the text must appear here although zenity was started.
    // The record compared below then holds zenity's lines alone: xmessage is not tried next.
    EXPECT_EQ(out, c.on_stdout ? text + "\n" : "");
    const bool shown = std::filesystem::exists(dir / "shown");
    EXPECT_EQ(shown, !c.shown_by.empty());
    if (!shown) continue;
    std::string expected;
    if (c.shown_by == "zenity")
      expected = "zenity\n--info\n--no-markup\n--title=Veltrada\n--text=" + text + "\n";
    else
      expected = "xmessage\n-title\nVeltrada\n-center\n-buttons\nOK:0\n" + text + "\n";
    EXPECT_EQ(read_file(dir / "shown"), expected);
  }
}

TEST(TrustStore, TheBundleMustBeReadableAndHoldACertificate) {
  TempDir dir;
  write_file(dir / "empty.crt", "");
  write_file(dir / "junk.crt", "not a certificate\n");
  // The body is far too short to be a real certificate, yet it is accepted: the check looks for
  // the text form of one and does not decode it.
  write_file(dir / "good.crt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  EXPECT_NE(trust_store::problem(dir / "missing.crt"), std::nullopt);
  EXPECT_NE(trust_store::problem(dir / "empty.crt"), std::nullopt);
  EXPECT_NE(trust_store::problem(dir / "junk.crt"), std::nullopt);
  EXPECT_NE(trust_store::problem(dir.path()), std::nullopt) << "a folder";
  EXPECT_EQ(trust_store::problem(dir / "good.crt"), std::nullopt);
  // The reason has to name the file, so that a user can tell which path is wrong.
  EXPECT_NE(trust_store::problem(dir / "missing.crt")->find("missing.crt"), std::string::npos);
  // Depends on the computer running the test, which must have a CA bundle installed.
  EXPECT_EQ(trust_store::problem(trust_store::system_ca_bundle()), std::nullopt)
      << "this computer's bundle: " << trust_store::system_ca_bundle();
}

// Runs `body` in a child process and waits for it.
void in_child(const std::function<void()>& body) {
  std::fflush(nullptr);  // nothing of ours is written twice by the child
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A body may end the child itself with a status of its own, which fails the check below. One
    // that returns ends with 0 through _exit, which skips the exit handlers and stream flushing
    // that belong to the parent.
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST(LauncherLog, OutputOfTheWholeProcessIsAppendedToLogTxt) {
  TempDir dir;
  // Neither folder exists yet, so the call has to create both levels.
  const auto folder = dir / "data" / "Veltrada";
  auto run = [&](const std::string& tag) {
    in_child([&] {
      if (!send_output_to_log(folder)) ::_exit(3);
      // Output to a file is normally held until a large buffer is full. As the child leaves
      // through _exit, this line reaches the log only if the stream was switched to line
      // buffering.
      std::printf("out %s\n", tag.c_str());  // line-buffered: written without a flush
      std::fprintf(stderr, "err %s\n", tag.c_str());
      launcher_log("note " + tag);
      ::system("echo child");  // programs started later write there too
      // Stays in the buffer for want of a newline and is dropped by _exit, which is why the
      // expected text below does not have it.
      std::printf("no line end");
      ::_exit(0);
    });
  };
  run("one");
  run("two");
  // The exact order shows that stdout, stderr, the notes and the child program share one file, and
  // that the second run adds to it instead of truncating it.
  EXPECT_EQ(read_file(folder / "log.txt"),
            "out one\nerr one\nnote one\nchild\nout two\nerr two\nnote two\nchild\n");
  struct stat st {};
  ASSERT_EQ(::stat((folder / "log.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LauncherLog, AnUnwritableFolderLeavesTheStreamsAlone) {
  TempDir dir;
  // Nothing can be created below a regular file, not even by root, so the failure does not depend
  // on who runs the test.
  write_file(dir / "file", "");
  in_child([&] {
    // Status 4 means the call claimed success; in_child turns it into a test failure.
    if (send_output_to_log(dir / "file" / "below")) ::_exit(4);
  });
}

TEST(TrayImage, TheIconIsGivenInTraySizesAsArgbInNetworkOrder) {
  auto pixmaps = load_icon_pixmaps(std::filesystem::path(VT_SOURCE_DIR) / "src/app/veltrada.ico");
  ASSERT_FALSE(pixmaps.empty());
  std::vector<int> sizes;
  for (const auto& p : pixmaps) {
    EXPECT_EQ(p.width, p.height);
    // Four bytes a pixel and no padding between rows: a 16 by 16 image has exactly 1024 bytes.
    EXPECT_EQ(p.argb.size(), static_cast<std::size_t>(p.width) * p.height * 4);
    sizes.push_back(p.width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
  const auto& big = pixmaps.back();
  // Rows follow each other from the top, 64 pixels each. Pixel (8, 32) starts at byte (32 * 64 +
  // 8) * 4 = 8224.
  auto pixel = [&](int x, int y) { return &big.argb[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[0], 0) << "the rounded corner is transparent";
  const unsigned char* blue = pixel(8, 32);  // the background left of the letter
  EXPECT_EQ(blue[0], 255);
  EXPECT_GT(blue[3], blue[1]) << "blue above red: bytes are A, R, G, B";
}

TEST(TrayImage, AFileThatIsNoImageIsRefused) {
  TempDir dir;
  write_file(dir / "veltrada.ico", "not an icon");
  EXPECT_THROW(load_icon_pixmaps(dir / "veltrada.ico"), std::runtime_error);
  EXPECT_THROW(load_icon_pixmaps(dir / "missing.ico"), std::runtime_error);
}

}  // namespace
}  // namespace vt::app
