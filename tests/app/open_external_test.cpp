/*
 * Sends requests to the open-external route in process, with BROWSER pointing at a shell script
 * that appends its arguments to a file. The reply shows what the route reported and the file shows
 * what was really launched, so each test can check one against the other. The script may finish
 * after the reply has come back, which is why an expected opening is polled for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "common/url.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;

// A stand-in browser that records the address it was asked to open.
class OpenExternal : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_test_environment(home_.path());
    recorder_ = home_.path() / "browser";
    opened_ = home_.path() / "opened.txt";
    // Appending keeps every start on record, so a page opened twice shows up as an extra line.
    test::write_file(recorder_, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_.string() + "'\n");
    chmod(recorder_.c_str(), 0755);
    setenv("BROWSER", recorder_.c_str(), 1);
  }
  void TearDown() override { unsetenv("BROWSER"); }

  // What the stand-in browser recorded, once it has written a whole line.
  std::string opened(bool expect_some) {
    auto text = [this] { return fs::exists(opened_) ? test::read_file(opened_) : std::string(); };
    // Waits at most 300 x 10 ms, about 3 seconds; with `expect_some` false the loop is skipped and
    // the file is read once.
    for (int i = 0; expect_some && i < 300; ++i) {
      std::string t = text();
      // printf puts the newline last, so text without one may still be half written.
      if (!t.empty() && t.back() == '\n') return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text();
  }

  test::TempDir home_;
  fs::path recorder_, opened_;
};

TEST_F(OpenExternal, OpensOnlyAllowedAddresses) {
  const auto& e = env();
  struct Case {
    std::string name;
    std::string to;
    bool allowed;
  };
  // The look-alike host begins with the whole vendor address, so a bare prefix comparison would
  // let it through.
  const Case cases[] = {
      {"vendor page", e.remote + "/pricing", true},
      {"cloud console page", e.cloud_console + "/apis/credentials", true},
      {"Claude Desktop download", e.claude_download, true},
      {"vendor look-alike host", e.remote + ".evil.example/x", false},
      {"vendor base alone", e.remote, false},
      {"download page with more", e.claude_download + "?x=1", false},
      {"other site", "https://evil.example/", false},
      {"shell metacharacters", "https://evil.example/;touch /tmp/x", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = test::dispatch(test::make_request(
        "GET", "/qvl/local/open-external?to=" + url::percent_encode(c.to, ""), 9720));
    if (c.allowed) {
      EXPECT_EQ(out.status, 200);
      EXPECT_EQ(out.header("Content-Type"), "text/html; charset=utf-8");
      EXPECT_NE(out.body.find("Opened in your browser. Taking you back\xE2\x80\xA6"),
                std::string::npos);
      EXPECT_EQ(opened(true), c.to + "\n");
      // The next allowed case, and the final check for an empty record, must not see this line.
      fs::remove(opened_);
    } else {
      EXPECT_EQ(out.status, 400);
      EXPECT_EQ(out.body, R"({"error": "bad_url"})");
    }
  }
  // A refusal leaves nothing to wait for, so a wrongly started browser gets a moment to write its
  // record.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(opened(false), "");  // nothing refused was ever opened
}

TEST_F(OpenExternal, AnAddressIsOneArgumentNeverAShellCommand) {
  const std::string to = env().remote + "/a b;$(touch " + (home_.path() / "pwned").string() + ")";
  auto out = test::dispatch(test::make_request(
      "GET", "/qvl/local/open-external?to=" + url::percent_encode(to, ""), 9720));
  EXPECT_EQ(out.status, 200);
  // The script prints one line per argument, so an address split at its space would give two lines
  // here.
  EXPECT_EQ(opened(true), to + "\n");
  EXPECT_FALSE(fs::exists(home_.path() / "pwned"));
}

TEST_F(OpenExternal, ABrowserThatCannotBeStartedIsAFailureNotSuccess) {
  // Replaces the recorder that SetUp installed; TearDown unsets the variable either way.
  setenv("BROWSER", (home_.path() / "no-such-browser").c_str(), 1);
  ::testing::internal::CaptureStderr();
  auto out = test::dispatch(test::make_request(
      "GET", "/qvl/local/open-external?to=" + url::percent_encode(env().claude_download, ""), 9720));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.status, 500);
  EXPECT_EQ(out.body, R"({"error": "failed"})");
}

}  // namespace
}  // namespace vt::server
