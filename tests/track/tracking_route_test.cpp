// Tracking through the real program inside the network sandbox: a fake site is discovered,
// previewed and kept, with the summary report from the fake vendor web service; then recorded
// for daily tracking.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.hpp"
#include "common/json_io.hpp"
#include "formats/document_fixtures.hpp"
#include "support/fake_vendor.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "track/sandbox_web.hpp"

namespace vt::track {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

// The path on the fake vendor that the summary report is requested from; its reply is registered
// and its requests are read back under this one name.
constexpr const char* kAsk = "/qvl/public/desktop/ask";

FakeReply html(const std::string& body) { return FakeReply::typed(200, body, "text/html"); }

// One text serves as page body, expected snippet and expected saved file. It has 40 words, which
// the preview test checks, so a change here must change that number too.
std::string article_text() {
  return "Our city council voted on Tuesday to expand the network of protected bike lanes along "
         "the river, after two years of consultation with residents and local businesses. The "
         "plan adds eleven kilometres of lanes and new crossings near three schools.";
}

class TrackingRoutes : public SandboxWeb {
 protected:
  void SetUp() override {
    SandboxWeb::SetUp();
    // A skip in the base SetUp only returns from that function. Going on would dereference
    // site_a_tls_, which is still null then.
    if (IsSkipped()) return;
    const fs::path pdf = home_.path() / "served.pdf";
    // Four pages, one more than the preview reads, so that the missing "Page four" shows where
    // reading stops.
    server::write_pdf(pdf, {"Quarterly figures for the river project", "Page two", "Page three", "Page four"});
    pdf_bytes_ = test::read_file(pdf);

    auto& site = *site_a_tls_;
    site.on("GET", "/robots.txt", FakeReply::typed(200, "User-agent: *\nDisallow: /private\n", "text/plain"));
    site.on("GET", "/", html("<html><body><a href=\"/news/bike-lanes\">Bike lanes</a>"
                             "<a href=\"/files/river_report.pdf\">Report</a>"
                             "<a href=\"/private/x\">x</a></body></html>"));
    site.on("GET", "/news/bike-lanes",
            html("<html><head><title>Bike lanes approved</title></head><body><nav>Menu</nav>"
                 "<article><p>" + article_text() + "</p></article></body></html>"));
    // The page really exists, so its absence from the results comes from robots.txt and not from a
    // failed request.
    site.on("GET", "/private/x", html("<p>Private</p>"));
    site.on("GET", "/files/river_report.pdf", FakeReply::typed(200, pdf_bytes_, "application/pdf"));

    vendor_.server().on("POST", kAsk, FakeReply::json(R"({"answer": "## In one paragraph\nBikes and a report."})"));
    // The account key must be on disk before the program starts; the test later finds it in the
    // request to the vendor.
    test::write_file(home_.path() / "home" / "secrets.json", R"({"account_key": "acct-7"})");
    fs::permissions(home_.path() / "home" / "secrets.json", fs::perms::owner_read | fs::perms::owner_write);

    test::ServerOptions options;
    options.home = home_.path() / "home";
    options.remote = vendor_.base_url();
    options.env = {{"TRACK_INFO_URL", "https://veltrada.example/collector"}, {"GITHUB_TOKEN", "dummy"}};
    // Started last, when the site, the vendor's reply and the secrets file are all in place.
    server_ = std::make_unique<test::ServerProcess>(options);
  }

  // Runs one tracking operation over HTTP with the token the program expects. A body that is not
  // JSON comes back as null, so the caller's status check still reports the failure.
  std::pair<int, Json> post(const std::string& op, const Json& body) {
    const test::RawResponse r = test::http_request(
        server_->port(), "POST", "/qvl/local/track/" + op,
        {{"Content-Type", "application/json"}, {"X-VT-Token", server_->token()}}, body.dump(), 120);
    return {r.status, json_io::parse(r.body).value_or(Json())};
  }

  fs::path my_folder() const { return home_.path() / "home" / "My Veltrada"; }

  // Members are destroyed in reverse order, so server_ goes before the vendor and the home folder
  // it works with.
  test::TempDir home_{"vt-track-e2e"};
  test::FakeVendor vendor_;
  std::unique_ptr<test::ServerProcess> server_;
  std::string pdf_bytes_;
};

// Each step feeds the next: discovered items go to the preview, its stage id and addresses to the
// save, and the discovered addresses to the schedule. The ASSERT checks stop the test early, as
// later steps would index into answers that are not there.
TEST_F(TrackingRoutes, DiscoverPreviewKeepAndSaveWithTheReport) {
  auto [status, found] = post("discover", Json{{"url", "site-a.example"}});
  ASSERT_EQ(status, 200) << found.dump(2) << server_->stderr_text();
  ASSERT_EQ(found["ok"], true) << found.dump(2);
  Json picked = Json::array();
  for (const Json& item : found["items"]) {
    const std::string url = item["url"];
    EXPECT_EQ(url.find("/private"), std::string::npos) << url;  // robots.txt keeps it out
    if (url.ends_with(".pdf") || url.ends_with("/bike-lanes")) picked.push_back(item);
  }
  ASSERT_EQ(picked.size(), 2u) << found.dump(2);

  auto [pstatus, preview] = post("preview", Json{{"url", "https://site-a.example"}, {"items", picked}});
  ASSERT_EQ(pstatus, 200) << preview.dump(2);
  ASSERT_EQ(preview["items"].size(), 2u);
  Json keep = Json::array();
  for (const Json& item : preview["items"]) {
    SCOPED_TRACE(item.dump());
    EXPECT_EQ(item["ok"], true);
    keep.push_back(item["url"]);
    if (item["kind"] == "pdf") {
      EXPECT_EQ(item["bytes"], pdf_bytes_.size());
      // Only the first three pages are read.
      EXPECT_NE(item["snippet"].get<std::string>().find("Quarterly figures for the river project"), std::string::npos);
      EXPECT_EQ(item["snippet"].get<std::string>().find("Page four"), std::string::npos);
    } else {
      EXPECT_EQ(item["title"], "Bike lanes approved");
      // Equality, not a search, shows that the navigation text "Menu" was left out of the snippet.
      EXPECT_EQ(item["snippet"], article_text());
      EXPECT_EQ(item["words"], 40);
    }
  }
  EXPECT_GT(preview["report_tokens"].get<int>(), 2500);
  // Taken between preview and save, so that an unchanged number afterwards proves the save made no
  // request to the site.
  const int fetched_before = static_cast<int>(site_a_tls_->requests().size());

  // The slash in the folder name is deliberate: the answer must be "River news", a single folder,
  // and not "news" inside "River".
  auto [sstatus, saved] = post("save", Json{{"stage", preview["stage"]}, {"keep", keep},
                                            {"folder", "River/news"}, {"report", true}});
  ASSERT_EQ(sstatus, 200) << saved.dump(2);
  EXPECT_EQ(saved, (Json{{"ok", true}, {"saved", 2}, {"failed", 0}, {"folder", "River news"}, {"report", "done"}}));
  EXPECT_EQ(static_cast<int>(site_a_tls_->requests().size()), fetched_before);  // saved from the stage
  const fs::path folder = my_folder() / "River news";
  // The underscore of river_report.pdf becomes a space in the file name, while the bytes stay
  // exactly those the site served.
  EXPECT_EQ(test::read_file(folder / "river report.pdf"), pdf_bytes_);
  EXPECT_EQ(test::read_file(folder / "Bike lanes approved.md"),
            "# Bike lanes approved\n\n*Source: https://site-a.example/news/bike-lanes*\n\n" + article_text());
  // The vendor's answer gets a heading with the cleaned folder name above it and a line end after
  // it.
  EXPECT_EQ(test::read_file(folder / "Summary report.md"),
            "# Summary report: River news\n\n## In one paragraph\nBikes and a report.\n");
  // One request covers both kept items, with the text read from the PDF among its sources.
  ASSERT_EQ(vendor_.count(kAsk), 1u);
  const Json asked = Json::parse(vendor_.requests(kAsk)[0].body);
  EXPECT_EQ(asked["key"], "acct-7");
  ASSERT_EQ(asked["sources"].size(), 2u);
  EXPECT_NE(asked["sources"].dump().find("Quarterly figures"), std::string::npos);

  // Daily tracking of the same site, with what was offered as seen.
  Json seen = Json::array();
  // Everything that was offered is marked as seen, not only the two items kept.
  for (const Json& item : found["items"]) seen.push_back(item["url"]);
  auto [dstatus, scheduled] = post("schedule", Json{{"url", "https://site-a.example"}, {"folder", "River news"}, {"seen", seen}});
  EXPECT_EQ(dstatus, 200);
  EXPECT_EQ(scheduled, (Json{{"ok", true}}));
  // Read straight from disk, so the check covers what was stored and not just what the route
  // answered.
  const Json cfg = Json::parse(test::read_file(home_.path() / "home" / "config.json"));
  ASSERT_EQ(cfg["track_schedules"].size(), 1u);
  EXPECT_EQ(cfg["track_schedules"][0]["seen"], seen);
  expect_traps_untouched();
}

TEST_F(TrackingRoutes, ViewRefusalsPassThrough) {
  // A private address fails the whole discovery with status 400. In a preview, a bad item carries
  // its own error inside an answer of status 200.
  auto [status, body] = post("discover", Json{{"url", "http://lan.example/"}});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(body, (Json{{"ok", false}, {"error", "That address isn't a public website."}}));
  // The nested braces build an array holding one object. No stage or discovery comes first, so
  // this shows that the preview applies robots.txt itself.
  std::tie(status, body) = post("preview", Json{{"items", {{{"url", "https://site-a.example/private/x"}}}}});
  ASSERT_EQ(status, 200);
  EXPECT_EQ(body["items"][0]["error"], "Not allowed by this site");
  std::tie(status, body) = post("preview", Json{{"items", {{{"url", "https://site-a.example/missing"}}}}});
  EXPECT_EQ(body["items"][0]["error"], "HTTP 404");
  // The kind given by the caller sends an HTML page down the PDF path.
  std::tie(status, body) = post("preview", Json{{"items", {{{"url", "https://site-a.example/"}, {"kind", "pdf"}}}}});
  EXPECT_EQ(body["items"][0]["error"], "Could not download the PDF");  // not a PDF body
  expect_traps_untouched();
}

}  // namespace
}  // namespace vt::track
