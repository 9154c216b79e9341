// Daily tracking and the preview in-process, with the program's own discovery and fetching
// against a fake site inside the network sandbox: passes run at injected times save each new
// article once; a paper is fetched as its free PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "track/daily_tracking.hpp"
#include "track/stage_folder.hpp"
#include "track/track_preview.hpp"
#include "track/sandbox_web.hpp"
#include "track/track_settings.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/my_folder.hpp"
#include "workspace/settings.hpp"

namespace vt::track {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

// In seconds, like the times given to run_schedule_pass. Passing the time in lets a test move on
// by a day without waiting and compare "next" exactly.
constexpr double kDay = 86400;
constexpr double kStart = 1'800'000'000;

// Long enough prose inside an article element to count as readable text. The home page made by
// serve_home has only links and is therefore not saved.
FakeReply story(const std::string& title) {
  return FakeReply::typed(200,
                          "<html><head><title>" + title + "</title></head><body><article><p>" + title +
                              ": " + std::string(200, 'x') +
                              " The river district gets new bike lanes, crossings and a footbridge over "
                              "the next two years, the council said after a long consultation.</p>"
                              "</article></body></html>",
                          "text/html");
}

// One signed-in account with one daily schedule for site-a.example, whose "seen" list starts
// empty, so the first pass takes every story as new.
class TrackingSandbox : public SandboxWeb {
 protected:
  void SetUp() override {
    SandboxWeb::SetUp();
    // A skip in the base class only returns from its own SetUp. Without this check the lines below
    // would go on with a sandbox that was not set up.
    if (IsSkipped()) return;
    server::initialise(test::install_test_environment(home_.path()));
    // Starts from the current settings and changes just the stage folder, so staged files go away
    // with the temporary home.
    TrackSettings s = read_settings();
    s.stage_root = home_.path() / ".track_stage";
    install_settings(std::move(s));
    server::update_secrets([](Json& secrets) { secrets[server::kAccountKey] = "acct-1"; });
    server::update_config([](Json& cfg) {
      cfg["track_schedules"] = Json::array({{{"url", "https://site-a.example"}, {"folder", "Site A"}, {"seen", Json::array()}}});
    });
    site_a_tls_->on("GET", "/robots.txt", FakeReply::typed(200, "User-agent: *\nAllow: /\n", "text/plain"));
    serve_home({"a", "b"});
    site_a_tls_->on("GET", "/news/a", story("Story A"));
    site_a_tls_->on("GET", "/news/b", story("Story B"));
  }

  // Called again in the middle of a test, it puts a new home page in place of the old one; that is
  // how a story "appears" on the site.
  void serve_home(const std::vector<std::string>& stories) {
    std::string links;
    for (const std::string& s : stories) links += "<a href=\"/news/" + s + "\">" + s + "</a>";
    site_a_tls_->on("GET", "/", FakeReply::typed(200, "<html><body>" + links + "</body></html>", "text/html"));
  }

  // Before the first save the folder may not exist, and directory_iterator would throw on it; that
  // case gives an empty set.
  std::set<std::string> saved() const {
    std::set<std::string> names;
    const fs::path folder = server::my_folder_in(home_.path()) / "Site A";
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  // Loads the configuration on each call. A copy kept from before a pass does not show what the
  // pass changed, so the test asks again.
  Json entry() const { return server::load_config()["track_schedules"][0]; }

  test::TempDir home_{"vt-track-daily"};
};

TEST_F(TrackingSandbox, EachNewArticleIsSavedOnce) {
  EXPECT_TRUE(run_schedule_pass(program_views(), kStart));
  EXPECT_EQ(saved(), (std::set<std::string>{"Story A.md", "Story B.md"}));
  Json e = entry();
  EXPECT_EQ(e["last"], kStart);
  EXPECT_EQ(e["next"], kStart + kDay);
  const std::size_t seen = e["seen"].size();
  EXPECT_GE(seen, 3u);  // the home page too, which has no readable text

  // The next day nothing is new: nothing is saved.
  EXPECT_TRUE(run_schedule_pass(program_views(), kStart + kDay));
  EXPECT_EQ(saved().size(), 2u);
  // "last" is the time of the last pass that saved something, not of the last pass: the second one
  // found nothing new and leaves it at kStart.
  EXPECT_EQ(entry()["last"], kStart);
  EXPECT_EQ(entry()["seen"].size(), seen);

  // A story appears: only it is saved.
  site_a_tls_->on("GET", "/news/c", story("Story C"));
  serve_home({"a", "b", "c"});
  EXPECT_TRUE(run_schedule_pass(program_views(), kStart + 2 * kDay));
  EXPECT_EQ(saved(), (std::set<std::string>{"Story A.md", "Story B.md", "Story C.md"}));
  EXPECT_EQ(entry()["last"], kStart + 2 * kDay);
  // The home page has changed too, but its address was already seen, so the new story alone adds
  // to the list.
  EXPECT_EQ(entry()["seen"].size(), seen + 1);
  expect_traps_untouched();
}

// The item keeps its landing page as its address, while the bytes come from the free PDF on
// another host.
TEST_F(TrackingSandbox, APaperIsFetchedAsItsFreePdfAndStagedUnderItsLandingPage) {
  const std::string pdf = "%PDF-1.4\n1 0 obj <<>> endobj\n%%EOF\n";
  site_a_tls_->on("GET", "/papers/1.pdf", FakeReply::typed(200, pdf, "application/pdf"));
  const std::string search = random_id("q", 12);
  const Json paper = {{"url", "https://journal.example/p/1"}, {"title", "River lanes"}, {"kind", "paper"},
                      {"date", "2021"}, {"authors", "Ann Lee"}, {"abstract", "We count bikes."},
                      {"pdf", "https://site-a.example/papers/1.pdf"}};
  // The request below names only the address and the kind. The PDF's address, the title and the
  // authors have to come from this stored search, which is found through its id.
  write_stage_file(stage_dir(kAccount), search,
                   Json{{"account", "local"}, {"items", Json::array({paper})}});
  const Json asked = {{"url", "https://journal.example/p/1"}, {"kind", "paper"}};
  const ViewAnswer a = track_preview(Json{{"items", Json::array({asked})}, {"search", search}});
  ASSERT_EQ(a.status, 200) << a.body.dump();
  const Json staged = read_stage_file(stage_dir(kAccount), a.body["stage"]).value()["items"][0];
  EXPECT_EQ(staged["ok"], true);
  EXPECT_EQ(staged["kind"], "pdf");
  // The landing page stays the item's address, so that it can still be matched with what was asked
  // for; the source of the bytes is kept apart in pdf_url.
  EXPECT_EQ(staged["url"], "https://journal.example/p/1");
  EXPECT_EQ(staged["pdf_url"], "https://site-a.example/papers/1.pdf");
  EXPECT_EQ(staged["title"], "River lanes");
  EXPECT_EQ(staged["meta"], "Ann Lee");
  EXPECT_EQ(staged["bytes"], pdf.size());
  const fs::path file = staged["file"].get<std::string>();
  // Saving copies a PDF only from inside the stage folder, so the preview must put it there.
  EXPECT_EQ(file.parent_path(), stage_dir(kAccount));
  EXPECT_EQ(file.filename().string().size(), 36u);  // 32 hex digits and ".pdf"
  EXPECT_EQ(test::read_file(file), pdf);
  EXPECT_EQ(a.body["items"][0]["bytes"], pdf.size());
  expect_traps_untouched();
}

}  // namespace
}  // namespace vt::track
