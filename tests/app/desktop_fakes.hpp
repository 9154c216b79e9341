#pragma once
// Stand-ins for the desktop programs the launcher starts (browsers, xdg-open, zenity,
// xmessage), and a runner for the real veltrada program on the launcher's fixed port.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/private_network.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {

// The fixed port of the launcher.
inline constexpr int kLauncherPort = 9720;

// One start of a fake program: its name, arguments, process id and session id.
struct FakeCall {
  std::string program;
  std::vector<std::string> args;
  pid_t pid = 0;
  pid_t session = 0;
  std::string descriptors;  // `ls -l` of its descriptors, taken at its start
};

// A folder with fake programs (the only ones on the launcher's search path), a workspace home,
// a program data folder and the record of every start. The fakes record how they were started;
// a browser (any fake but zenity and xmessage) then acts as the page: it pings
// /qvl/local/alive $FAKE_PAGE_PINGS times, one second apart, and stays $FAKE_BROWSER_STAYS
// seconds more. Every fake still running is ended with the object.
class FakeDesktop {
 public:
  explicit FakeDesktop(const std::vector<std::string>& programs = {"chromium", "xdg-open"});
  ~FakeDesktop();

  std::filesystem::path bin() const { return dir_ / "bin"; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path local_app_data() const { return dir_ / "data"; }
  std::filesystem::path data_folder() const { return local_app_data() / "Veltrada"; }
  std::filesystem::path folder() const { return dir_.path(); }

  void add_program(const std::string& name);
  // The text of a fake program, for one placed elsewhere (an update's installer); its starts
  // are recorded under its file name.
  std::string program_text() const;
  void write_config(const std::string& json) const;

  std::vector<FakeCall> calls(const std::string& program = "") const;
  // Times (seconds since the epoch) of the page's answered pings.
  std::vector<double> pings() const;

 private:
  TempDir dir_;
};

struct LaunchOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // more variables, or "" to leave one out
  std::filesystem::path program;            // default: the built veltrada
};

// The real veltrada program with a clean environment: the fakes' folder as the only search
// path, the fake desktop's home and data folders, no display and no session bus unless `env`
// gives them. Killed with the object when still running.
class Launch {
 public:
  Launch(const FakeDesktop& desktop, LaunchOptions options = {});
  ~Launch();
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once ended (waiting up to `seconds`), or -1 while it runs.
  int wait_exit(double seconds);
  bool running() { return wait_exit(0) == -1; }
  void kill();
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::filesystem::path out_, err_;
};

// True as soon as `condition` holds, polling every 50 ms; false when `seconds` pass first.
bool wait_until(const std::function<bool()>& condition, double seconds);

// Whether a workspace server answers the launcher's probe on the fixed port.
bool server_answers();

// Whether something listens on the fixed port.
bool port_in_use();

// Skips the test when the fixed port is used on this computer and no private network could be
// entered.
#define VT_REQUIRE_LAUNCHER_PORT()                                                      \
  do {                                                                                   \
    if (!::vt::test::in_private_network() && ::vt::test::port_in_use())                  \
      GTEST_SKIP() << "port 9720 is in use on this computer and no private network is " \
                      "available";                                                       \
  } while (0)

}  // namespace vt::test
