/*
 * Decides when the program may end by itself and when a pending update is installed. is_idle
 * judges the quiet from the last ping or the start, background_on reads the config file, and
 * watch_pass joins both with the running long jobs and the page's request to update. A pass
 * returns true when the program should end, and it calls the installer through WatchUpdates, which
 * lets the tests record the calls. The last ping, the update request and the long jobs are state
 * of the whole process, so the tests that use them depend on how that state starts out and settle
 * it after each case.
 */
#include "app/watch_rules.hpp"

#include <gtest/gtest.h>

#include "app/launcher.hpp"
#include "common/wall_clock.hpp"
#include "support/temp_dir.hpp"
#include "workspace/long_jobs.hpp"
#include "workspace/page_activity.hpp"
#include "workspace/update_state.hpp"

namespace vt::app {
namespace {

// A last ping of 0 means that no page has pinged. Both limits are exclusive: 45 seconds after a
// ping is not idle but 45.5 is, and without a ping 180 seconds after the start is not idle but 181
// is.
TEST(WatchRules, IdleCountsFromTheLastPingOrElseFromTheStart) {
  struct Case {
    const char* name;
    double last_ping, started_at, now;
    bool idle;
  };
  const double t = 1'800'000'000;
  // In the last case the start is only 100 seconds ago, which would be within the 180. The ping of
  // 60 seconds ago decides all the same, so the longer limit never applies once a page was there.
  const Case cases[] = {
      {"pinged 10 s ago", t - 10, t - 500, t, false},
      {"pinged exactly 45 s ago", t - 45, t - 500, t, false},
      {"pinged 45.5 s ago", t - 45.5, t - 500, t, true},
      {"a ping counts even long after the start", t - 44, t - 10'000, t, false},
      {"never pinged, started 100 s ago", 0, t - 100, t, false},
      {"never pinged, started 180 s ago", 0, t - 180, t, false},
      {"never pinged, started 181 s ago", 0, t - 181, t, true},
      {"an old ping does not fall back to the start rule", t - 60, t - 100, t, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_idle(c.last_ping, c.started_at, c.now), c.idle);
  }
}

// The default is on, and whatever cannot be read as the JSON value false falls back to it: a
// missing or broken file, a 0, a null or the text "false". A damaged config thus does not end the
// program in quiet moments.
TEST(WatchRules, BackgroundModeIsOffOnlyForAnExplicitFalse) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    bool on;
  };
  const Case cases[] = {
      {"no file", nullptr, true},
      {"false", R"({"background": false})", false},
      {"false among other keys", R"({"folders": [], "background": false, "ai": {}})", false},
      {"true", R"({"background": true})", true},
      {"key missing", R"({"folders": []})", true},
      {"not JSON", "{background: false", true},
      {"not an object", "[false]", true},
      {"a text that says false", R"({"background": "false"})", true},
      {"zero", R"({"background": 0})", true},
      {"null", R"({"background": null})", true},
      {"empty file", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.content) test::write_file(dir / "config.json", c.content);
    EXPECT_EQ(background_on(dir / "config.json"), c.on);
  }
  test::TempDir dir;
  const auto config = dir / "config.json";
  test::write_file(config, R"({"background": false})");
  // The file is changed between two calls in one process, so a value kept from the first call
  // would fail the second check.
  EXPECT_FALSE(background_on(config));
  test::write_file(config, R"({"background": true})");
  EXPECT_TRUE(background_on(config)) << "the file is read on every call";
}

TEST(WatchRules, APassEndsTheProgramOnlyWhenIdleAndNothingKeepsIt) {
  test::TempDir dir;
  const auto off = dir / "off.json";
  test::write_file(off, R"({"background": false})");
  // Never written, so background mode is on through the default for a missing file.
  const auto none = dir / "none.json";
  const double now = wall_clock::now_seconds();
  // With an earlier ping the start times in the table would no longer decide, so the test stops
  // here instead of failing case by case.
  ASSERT_EQ(server::shared::last_ping(), 0) << "no page has pinged in this process";

  struct Case {
    const char* name;
    double started_at;
    bool background;
    std::filesystem::path config;
    bool ends;
  };
  // A start 200 seconds ago is past the limit of 180, so idle holds in the last three cases and
  // only the switch or the config can keep the program.
  const Case quiet[] = {
      {"just started", now, false, off, false},
      {"quiet since the start", now - 200, false, off, true},
      {"kept by --background", now - 200, true, off, false},
      {"kept by background mode", now - 200, false, none, false},
  };
  const WatchUpdates no_updates;
  for (const auto& c : quiet) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(watch_pass(c.started_at, c.background, c.config, no_updates), c.ends);
  }

  // The page asks to update now: without updates the request is dropped and nothing ends.
  server::shared::update_now().set();
  // Started just now, so the pass is not idle and the request is the only thing it could act on.
  EXPECT_FALSE(watch_pass(now, false, off, no_updates));
  EXPECT_FALSE(server::shared::update_now().is_set());

  // The ping stays set for the rest of the process, so a test that asserts a last ping of 0 needs
  // a process of its own.
  server::shared::touch_last_ping();
  EXPECT_FALSE(watch_pass(now - 10'000, false, off, no_updates))
      << "a recent ping outweighs the start";
}

// The order of the rules: a request from the page comes first and overrides a long job, then a
// quiet moment may install if no job runs. With background mode off and no --background, quiet
// ends the program whether or not the installer started.
TEST(WatchRules, UpdatesAreInstalledAtQuietMomentsAndNeverUnderALongJob) {
  using Args = std::vector<std::string>;
  test::TempDir dir;
  const auto off = dir / "off.json";
  test::write_file(off, R"({"background": false})");
  const auto on = dir / "on.json";
  test::write_file(on, R"({"background": true})");
  const double now = wall_clock::now_seconds();
  ASSERT_EQ(server::shared::last_ping(), 0) << "no page has pinged in this process";
  // With no ping, these are start times. 200 seconds is past the limit of 180, and a start at this
  // moment is not, which stands for a page in use.
  const double quiet = now - 200, busy_page = now;

  struct Case {
    const char* name;
    double started_at;
    bool background;
    std::filesystem::path config;
    std::vector<const char*> jobs;  // long jobs running
    bool update_now = false;
    bool installer_starts = true;   // what the installer call answers
    bool updating = true;
    std::vector<Args> installs;     // the installer's arguments of each call
    bool ends = false;
  };
  // An empty list of installs means that the installer is never called, whereas one empty Args
  // means one call without arguments, which does not reopen the program. A request from the page
  // always gives "--updated" alone, even with background mode on in the config.
  const Case cases[] = {
      {"quiet, background mode off: installed without reopening, and the end", quiet, false, off,
       {}, false, true, true, {Args{}}, true},
      {"quiet, background mode off, nothing pending: the end all the same", quiet, false, off, {},
       false, false, true, {Args{}}, true},
      {"quiet in background mode: back in background mode", quiet, false, on, {}, false, true,
       true, {Args{"--updated", "--background"}}, true},
      {"quiet with --background", quiet, true, off, {}, false, true, true,
       {Args{"--updated", "--background"}}, true},
      {"quiet in background mode, nothing pending: goes on", quiet, false, on, {}, false, false,
       true, {Args{"--updated", "--background"}}, false},
      {"quiet in background mode while a data flow runs: waits", quiet, false, on, {"data flow"},
       false, true, true, {}, false},
      {"quiet in background mode while an answer streams: waits", quiet, true, on, {"answer"},
       false, true, true, {}, false},
      {"the page in use: nothing", busy_page, false, on, {}, false, true, true, {}, false},
      {"the page asks to update now: reopened", busy_page, false, off, {}, true, true, true,
       {Args{"--updated"}}, true},
      {"asked while a flow runs: the user's choice", busy_page, false, on, {"data flow"}, true, true,
       true, {Args{"--updated"}}, true},
      {"asked with nothing pending: the request is dropped", busy_page, false, on, {}, true, false,
       true, {Args{"--updated"}}, false},
      {"no updates in this program: nothing is installed", quiet, false, on, {}, true, true, false,
       {}, false},
      {"no updates, quiet without keep: the end", quiet, false, off, {}, false, true, false, {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<server::shared::LongJob> jobs;
    // The returned objects are held for the length of the case, so the jobs count as running
    // during the pass and do not reach into the next case.
    for (const char* kind : c.jobs) jobs.push_back(server::shared::start_long_job(kind));
    if (c.update_now) server::shared::update_now().set();
    std::vector<Args> installs;
    // The choice is recorded as the arguments it leads to, so the table can be compared with what
    // the installer would receive.
    const WatchUpdates updates{c.updating, [&](const InstallChoice& choice) {
                                 installs.push_back(installer_arguments(choice));
                                 return c.installer_starts;
                               }};
    EXPECT_EQ(watch_pass(c.started_at, c.background, c.config, updates), c.ends);
    EXPECT_EQ(installs, c.installs);
    if (!c.ends) EXPECT_FALSE(server::shared::update_now().is_set()) << "the request is settled";
    // A pass that ends the program may leave the request set, and the next case must not find it.
    server::shared::update_now().clear();
  }
}

// The switches are matched as a whole and in exact case, in whatever order they come. A value
// after "=", a single dash or capitals make it another argument, which is ignored without an
// error.
TEST(Switches, ReadsTheTwoSwitchesAndIgnoresEveryOtherArgument) {
  struct Case {
    std::vector<std::string> args;
    bool background, updated;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"--background"}, true, false},
      {{"--updated"}, false, true},
      {{"--updated", "--background"}, true, true},
      {{"--background=1", "-background", "background", "--BACKGROUND", "file.txt"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto s = parse_switches(c.args);
    EXPECT_EQ(s.background, c.background);
    EXPECT_EQ(s.updated, c.updated);
  }
}

}  // namespace
}  // namespace vt::app
