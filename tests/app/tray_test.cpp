// The tray icon of the real program, seen from a fake tray host on a private session bus.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/desktop_fakes.hpp"
#include "app/fake_tray_host.hpp"
#include "support/spawn_program.hpp"

namespace vt::test {
namespace {

// Fixture for programs that need a session bus. A failed ASSERT in SetUp() keeps the test body
// from running, so bus_ is never empty there, and options() hands that bus to each program
// started.
class Tray : public testing::Test {
 protected:
  void SetUp() override {
    VT_REQUIRE_LAUNCHER_PORT();
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus && *bus) << "run under dbus-run-session";
    bus_ = bus;
  }
  LaunchOptions options(std::vector<std::string> args = {}) const {
    return {.args = std::move(args), .env = {{"DBUS_SESSION_BUS_ADDRESS", bus_}}};
  }
  std::string bus_;
};

// The name carries the process id, so process 4321 is expected as
// org.kde.StatusNotifierItem-4321-1. A match therefore proves that the icon belongs to this very
// launch.
std::string expected_name(const Launch& launch) {
  return "org.kde.StatusNotifierItem-" + std::to_string(launch.pid()) + "-1";
}

TEST_F(Tray, ShowsTheIconAndEachMenuItemWorks) {
  // The host is on the bus before the program starts, so the first attempt to register can
  // succeed.
  FakeTrayHost host;
  FakeDesktop desktop;
  Launch launch(desktop, options({"--background"}));
  ASSERT_TRUE(wait_until([&] { return !host.registered().empty(); }, 20)) << launch.err();
  ASSERT_EQ(host.registered(), std::vector<std::string>{expected_name(launch)});

  TrayIconClient icon(host.registered()[0]);
  EXPECT_EQ(icon.item_string("Id"), "Veltrada");
  EXPECT_EQ(icon.item_string("Title"), "Veltrada");
  EXPECT_EQ(icon.item_string("Status"), "Active");
  GVariant* tooltip = icon.item_property("ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const char* tip_title = nullptr;
  // Child 2 of the tooltip is its title. The "&s" format lends a pointer into the variant, so the
  // text must be compared before the unref below.
  g_variant_get_child(tooltip, 2, "&s", &tip_title);
  EXPECT_STREQ(tip_title, "Veltrada is running");
  g_variant_unref(tooltip);

  // The image from veltrada.ico, in sizes whose pixel data fits them.
  GVariant* pixmaps = icon.item_property("IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_GT(g_variant_n_children(pixmaps), 0u);
  bool has_32 = false;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, i, "(ii@ay)", &w, &h, &bytes);
    // Each pixel takes 4 bytes, so a 32 by 32 image must hold exactly 4096. The cast to gsize
    // comes first, so the product is computed in the wide type.
    EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(w) * h * 4);
    has_32 |= w == 32 && h == 32;
    // The "@ay" format returned a new reference, which is released in each round; the width and
    // height are plain copies.
    g_variant_unref(bytes);
  }
  EXPECT_TRUE(has_32);
  g_variant_unref(pixmaps);

  const auto items = icon.menu_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].second, "Open Veltrada");
  EXPECT_EQ(items[1].second, "Quit Veltrada");

  // Started with --background: no window until the icon asks for one.
  EXPECT_TRUE(desktop.calls().empty());
  ASSERT_TRUE(icon.activate());
  // The calls add up over the test: the click on the icon makes the first window and the menu item
  // below the second, so an action that opened two would fail.
  ASSERT_TRUE(wait_until([&] { return desktop.calls("chromium").size() == 1; }, 10));
  EXPECT_EQ(desktop.calls("chromium")[0].args.at(0),
            "--app=http://localhost:9720/workspace#warehouse");
  ASSERT_TRUE(icon.click_menu_item(items[0].first));
  ASSERT_TRUE(wait_until([&] { return desktop.calls("chromium").size() == 2; }, 10));
  EXPECT_TRUE(launch.running());

  EXPECT_TRUE(icon.click_menu_item(items[1].first));
  // Quit must end the program with code 0, and the port must be free by the time it has exited.
  EXPECT_EQ(launch.wait_exit(10), 0);
  EXPECT_FALSE(port_in_use());
}

TEST_F(Tray, WithoutATrayHostTheProgramGoesOnAndShowsTheIconWhenOneStarts) {
  FakeDesktop desktop;  // background mode on (no config.json): the icon is wanted
  Launch launch(desktop, options());
  // Waiting for the message first proves that the program had already found no host. A host
  // started sooner could be found at the first attempt and leave the later appearance untested.
  ASSERT_TRUE(wait_until([&] { return launch.err().find("tray not shown: ") != std::string::npos; },
                         20))
      << launch.err();
  EXPECT_TRUE(server_answers());
  // The window is started detached, so its record may come a moment later.
  EXPECT_TRUE(wait_until([&] { return desktop.calls("chromium").size() == 1; }, 10));

  FakeTrayHost host;
  ASSERT_TRUE(wait_until([&] { return !host.registered().empty(); }, 10));
  EXPECT_EQ(host.registered()[0], expected_name(launch));
  EXPECT_TRUE(launch.running());
}

TEST_F(Tray, WithoutTheIconImageTheProgramGoesOn) {
  FakeTrayHost host;
  FakeDesktop desktop;
  // A program folder without veltrada.ico.
  const auto program = desktop.folder() / "program" / "veltrada";
  std::filesystem::create_directories(program.parent_path());
  // Only the executable is copied, so the folder it runs from lacks the image while the rest of
  // the setup, the tray host included, is in order.
  std::filesystem::copy_file(std::filesystem::path(VT_BIN_DIR) / "veltrada", program);
  LaunchOptions o = options({"--background"});
  o.program = program;
  Launch launch(desktop, o);
  ASSERT_TRUE(wait_until(server_answers, 20)) << launch.err();
  EXPECT_TRUE(wait_until(
      [&] { return launch.err().find("tray not shown: ") != std::string::npos; }, 10));
  EXPECT_NE(launch.err().find("veltrada.ico"), std::string::npos) << launch.err();
  // An icon that never comes cannot be waited for, so the test allows 2 seconds for a late
  // registration before it checks that there was none.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(host.registered().empty());
  EXPECT_TRUE(launch.running());
}

TEST_F(Tray, BackgroundModeOffShowsNoIcon) {
  FakeTrayHost host;
  FakeDesktop desktop;
  desktop.write_config(R"({"background": false})");
  Launch launch(desktop, options({}));
  // The window shows that startup got this far; the 2 seconds after it leave time for an unwanted
  // icon to register.
  ASSERT_TRUE(wait_until([&] { return desktop.calls("chromium").size() == 1; }, 20));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(host.registered().empty());
  // With background mode off no icon is wanted, so its absence must not be reported as a failure.
  EXPECT_EQ(launch.err().find("tray not shown"), std::string::npos);
}

// A session bus of the test's own on a socket file, which the test ends and starts again.
class OwnSessionBus {
 public:
  // The ASSERT inside start() needs a function returning void and cannot stand in a constructor,
  // hence the separate method.
  explicit OwnSessionBus(std::filesystem::path folder) : folder_(std::move(folder)) { start(); }
  ~OwnSessionBus() { stop(); }
  std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }

  void start() {
    // The old socket file goes first. It would make the new daemon's bind fail, and the wait below
    // would take it for the new bus being ready.
    std::filesystem::remove(folder_ / "bus");
    const std::string config = std::string(VT_SOURCE_DIR) + "/tests/app/session-bus.conf";
    pid_ = spawn_program({"/usr/bin/dbus-daemon", "--config-file=" + config, "--address=" + address(), "--nofork",
                          "--nopidfile"},
                         {{"PATH", "/usr/bin:/bin"}}, folder_ / "bus.out", folder_ / "bus.err");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(folder_ / "bus"); }, 10))
        << read_file(folder_ / "bus.err");
  }
  void stop() {
    // This makes a second stop() harmless, as when the destructor follows an explicit call. It
    // also keeps -1 from reaching kill(), where it would signal every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// When the session bus goes away the program keeps serving, says so once, and shows its icon
// again on the bus that comes back; also when the icon was never shown.
TEST_F(Tray, LosingTheSessionBusNeverEndsTheProgram) {
  const std::string lost = "session bus lost";
  for (const bool with_host : {true, false}) {
    SCOPED_TRACE(with_host ? "the icon was shown" : "no tray host: the icon was never shown");
    FakeDesktop desktop;
    // Locals are destroyed in reverse order, so the program ends before its bus, and the bus
    // before the desktop folder that holds its socket.
    OwnSessionBus bus(desktop.folder());
    std::optional<FakeTrayHost> host;
    if (with_host) host.emplace(bus.address());
    Launch launch(desktop, {.args = {"--background"}, .env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
    if (with_host) {
      ASSERT_TRUE(wait_until([&] { return !host->registered().empty(); }, 20)) << launch.err();
    } else {
      ASSERT_TRUE(wait_until([&] { return launch.err().find("tray not shown: ") != std::string::npos; }, 20))
          << launch.err();
    }
    ASSERT_TRUE(wait_until(server_answers, 20)) << launch.err();

    // The host is a client of this bus, so it is taken down before the daemon it talks to.
    host.reset();
    bus.stop();
    ASSERT_TRUE(wait_until([&] { return launch.err().find(lost) != std::string::npos; }, 20)) << launch.err();
    std::this_thread::sleep_for(std::chrono::seconds(5));  // well past the 2 seconds it used to last
    EXPECT_TRUE(launch.running()) << launch.err();
    EXPECT_TRUE(server_answers());
    // The count is taken after the 5 second wait, so a program that logged the loss again at every
    // retry would fail here.
    EXPECT_EQ(count_of(launch.err(), lost), 1u) << launch.err();

    // The bus returns at the same address, the only one the running program was given in its
    // environment.
    bus.start();
    // Both rounds get a new host here, including the one that had none, so the icon must now
    // appear even if it never did before.
    FakeTrayHost again(bus.address());
    ASSERT_TRUE(wait_until([&] { return !again.registered().empty(); }, 20)) << launch.err();
    EXPECT_EQ(again.registered()[0], expected_name(launch));
    EXPECT_EQ(count_of(launch.err(), lost), 1u) << launch.err();
    EXPECT_TRUE(launch.running());
  }
}

}  // namespace
}  // namespace vt::test
