// The headless render inside the network sandbox: the real script, Node and Chromium. A page
// whose text only its scripts write is read after rendering, while every request of the
// browser that the fetch rules refuse (private addresses, redirects to them, odd ports) is
// stopped before it leaves; a render past its time limit is ended with everything it started.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "common/process.hpp"
#include "support/temp_dir.hpp"
#include "track/page_text.hpp"
#include "track/render_page.hpp"
#include "track/sandbox_web.hpp"

namespace vt::track {
namespace {

using test::FakeReply;

const std::string kWritten =
    "This paragraph was written by the page's own script after it loaded. It goes on for a "
    "while so that the page counts as readable: the river rose three metres overnight and the "
    "old bridge held, though the north road stayed closed until Thursday.";

const std::string kApp = R"(<!doctype html><html><head><title>App shell</title>
<link rel="preconnect" href="http://10.1.2.3"><link rel="prefetch" href="http://10.1.2.3/p">
<link rel="stylesheet" href="http://lan.example/style.css"></head><body>
<div id="root"></div>
<script>
  const tries = ["http://lan.example/steal", "http://10.1.2.3/x", "http://127.0.0.1/x",
                 "http://[::1]/x", "http://site-a.example:3128/x", "http://loop.example/x",
                 "http://site-a.example/to-lan"];
  for (const t of tries) fetch(t).catch(() => {});
  const img = new Image(); img.src = "http://10.1.2.3/pixel.png";
  const frame = document.createElement("iframe"); frame.src = "http://lan.example/frame";
  document.body.appendChild(frame);
  fetch("/data-moved").then((r) => r.text()).then((extra) => {
    document.getElementById("root").innerHTML =
      "<article><h1>Rendered</h1><p>" + WORDS + "</p><p>" + extra + "</p></article>";
    document.title = "Rendered title";
  });
</script>
<script>const WORDS = ")";

// The processes other than this one in this network namespace (the sandbox's own).
std::vector<std::string> other_processes_here() {
  std::vector<std::string> found;
  std::error_code ec;
  const auto own = std::filesystem::read_symlink("/proc/self/ns/net", ec);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid()))
      continue;
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path() / "ns/net", link_ec) != own || link_ec) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string line;
    std::getline(cmdline, line, '\0');
    found.push_back(pid + " " + line);
  }
  return found;
}

// The processes still here after a render ended, given a few seconds to finish dying (a killed
// browser's helpers go once they see it gone).
std::vector<std::string> processes_left_after_ending() {
  std::vector<std::string> left = other_processes_here();
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    usleep(100000);
    left = other_processes_here();
  }
  return left;
}

class RenderSandbox : public SandboxWeb {
 protected:
  void SetUp() override {
    SandboxWeb::SetUp();
    if (IsSkipped()) return;
    settings_ = read_render_settings();
    settings_.script = std::filesystem::path(VT_BIN_DIR) / "render_page.mjs";
    if (!std::filesystem::exists(settings_.script) || !process::find_program(settings_.node) ||
        !process::find_program("chromium"))
      GTEST_SKIP() << "needs Node, Chromium and the installed render script";
  }
  RenderSettings settings_;
};

TEST_F(RenderSandbox, ScriptWrittenTextIsReadAndPrivateRequestsNeverLeave) {
  install_render_settings(settings_);
  site_a_->on("GET", "/app", FakeReply::typed(200, kApp + kWritten + "\";</script></body></html>",
                                              "text/html; charset=utf-8"));
  site_a_->on("GET", "/to-lan", FakeReply::redirect("http://10.1.2.3/after-redirect"));
  // Redirects, of the page and of what it loads, are followed hop by hop under the same tests.
  site_a_->on("GET", "/go-app", FakeReply::redirect("/app", 301));
  site_a_->on("GET", "/data-moved", FakeReply::redirect("https://www.site-a.example/data.txt", 307));
  site_a_tls_->on("GET", "/data.txt", FakeReply::typed(200, "Fetched from the same site.", "text/plain"));

  const PageText page = scrape_page("http://site-a.example/go-app");
  ASSERT_TRUE(page.ok) << page.error.value_or("") << "\n" << page.text;
  EXPECT_TRUE(page.rendered);
  EXPECT_EQ(page.title, "Rendered title");
  EXPECT_NE(page.text.find("written by the page's own script"), std::string::npos) << page.text;
  EXPECT_NE(page.text.find("Fetched from the same site."), std::string::npos) << page.text;
  EXPECT_EQ(site_a_->count("/go-app"), 2u);  // our fetch, then the browser's
  EXPECT_EQ(site_a_->count("/app"), 2u);
  EXPECT_EQ(site_a_->count("/data-moved"), 1u);
  EXPECT_EQ(site_a_tls_->count("/data.txt"), 1u);
  EXPECT_EQ(site_a_->count("/to-lan"), 1u);  // asked; its redirect to a private address was not
  expect_traps_untouched();
}

TEST_F(RenderSandbox, ARenderPastItsLimitIsEndedWithItsBrowser) {
  settings_.limit_s = 3;
  install_render_settings(settings_);
  auto asked = std::make_shared<std::atomic<int>>(0);
  site_a_->on("GET", "/stuck", [asked](const test::FakeRequest&) {
    FakeReply reply = FakeReply::typed(200, "<div id=\"app\"></div>", "text/html");
    if (++*asked > 1) reply.delay = std::chrono::milliseconds(8000);  // the browser waits
    return reply;
  });
  const PageText page = scrape_page("http://site-a.example/stuck");
  EXPECT_FALSE(page.ok);
  EXPECT_EQ(page.error.value_or(""), kNeedsJavaScript);
  EXPECT_EQ(*asked, 2);
  // Node and every browser process it started are gone once the render gave up.
  const std::vector<std::string> left = processes_left_after_ending();
  EXPECT_TRUE(left.empty()) << left.size() << " left, first: " << left.front();
}

TEST_F(RenderSandbox, ABrowserThatNeverAnswersIsKilledWithTheScript) {
  // A "browser" that ignores everything and would run for ten minutes: only a kill ends it.
  const test::TempDir dir;
  const std::filesystem::path fake = dir.path() / "fake-chromium";
  std::ofstream(fake) << "#!/bin/sh\nexec sleep 600\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  setenv("CHROMIUM_BIN", fake.c_str(), 1);
  settings_.limit_s = 2;
  install_render_settings(settings_);
  site_a_->on("GET", "/app", FakeReply::typed(200, "<div id=\"root\"></div>", "text/html"));
  const PageText page = scrape_page("http://site-a.example/app");
  unsetenv("CHROMIUM_BIN");
  EXPECT_EQ(page.error.value_or(""), kNeedsJavaScript);
  const std::vector<std::string> left = processes_left_after_ending();
  EXPECT_TRUE(left.empty()) << left.size() << " left, first: " << left.front();
}

}  // namespace
}  // namespace vt::track
