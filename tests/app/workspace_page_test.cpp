/*
 * Turns the page template into the page that is served, and serves the static files beside it.
 * build_page puts the token, the boot markup and the local scripts into the template and gives the
 * inline scripts the nonce, while devendor replaces outside addresses by local ones. The page
 * routes read the template for each request and send a policy with the same nonce, so page and
 * header have to agree. The fixture makes a temporary ui folder and an environment pointing to it;
 * most tests write files there and ask for them through the server's dispatch.
 */
#include "app/workspace_page.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/environment.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;
using workspace_page::build_page;
using workspace_page::devendor;

// The outside address stands here twice, once in a script tag and once in plain text, to show that
// the replacement does not look at where it stands. The body tag begins a line, which build_page
// requires.
constexpr const char* kTemplate =
    "<!doctype html>\n<html>\n<head>\n<script src=\"https://cdn.example/lib.js\"></script>\n"
    "</head>\n<body class=\"app\">\n<p>https://cdn.example/lib.js</p>\n</body>\n</html>\n";

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Goes on one character after each hit, so overlapping hits count too: "aa" is found twice in
  // "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WorkspacePage : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ui() / "qvl");
    fs::create_directories(ui() / "vendor");
    // The tests start with an empty vendor map, so addresses stay as they are until a test sets
    // its own.
    use_vendor(Json::object());
  }

  fs::path ui() const { return dir_.path() / "ui"; }

  // Installs a whole new environment with the same home and token and replaces the current one, so
  // it can be called again in the middle of a test.
  void use_vendor(Json vendor) {
    Environment e = test::install_test_environment(dir_.path() / "home", 9720, "tok-1");
    e.ui = ui();
    e.vendor = std::move(vendor);
    initialise(std::move(e));
  }

  test::RecordingResponder get(const std::string& target) {
    return test::dispatch(test::make_request("GET", target, 9720));
  }

  test::TempDir dir_;
};

TEST_F(WorkspacePage, InjectsInTheFixedOrder) {
  const Json vendor{{"https://cdn.example/lib.js", "/vendor/lib.js"}};
  const auto page = build_page(kTemplate, "tok-1", vendor, "n0nce");
  ASSERT_TRUE(page);
  const std::string& p = *page;
  // This text starts with the head tag itself, so finding it where the head tag is found proves
  // that nothing comes between tag and token.
  const std::string early =
      "<head><script nonce=\"n0nce\">window.VT_LOCAL={token:\"tok-1\"};</script>";
  // The second token script keeps a value that is already there and sets one only if the early
  // script is missing. It comes before the local scripts, so they find the token in either case.
  const std::string late = "<script nonce=\"n0nce\">window.VT_LOCAL=window.VT_LOCAL||{token:\"tok-1\"};</script>"
                           "<script src=\"/qvl/local-folders.js\"></script>"
                           "<script src=\"/qvl/data-viewer.js\"></script>"
                           "<script src=\"/qvl/local-pipelines.js\"></script>"
                           "<script src=\"/qvl/dataprep.js\"></script></body>";
  EXPECT_EQ(p.find(early), p.find("<head>"));
  EXPECT_EQ(count(p, "tok-1"), 2u);
  EXPECT_EQ(count(p, "/qvl/dataprep.js"), 1u);
  EXPECT_NE(p.find(late), std::string::npos);
  // The expected text ends with the closing body tag, which is 7 characters long, so both ends
  // meet only if the scripts stand directly before it.
  EXPECT_EQ(p.find(late) + late.size(), p.find("</body>") + 7);
  // The boot markup follows the body tag; every vendor address is rewritten.
  EXPECT_EQ(p.find("<body class=\"app\"><div id=\"vtl_boot\" role=\"status\" aria-label=\"Loading\""),
            p.find("<body"));
  EXPECT_NE(p.find("@keyframes vtlspin"), std::string::npos);
  EXPECT_NE(p.find(".vtl-loading .md-empty,.vtl-loading .whse-empty{visibility:hidden}"),
            std::string::npos);
  EXPECT_NE(p.find("<script nonce=\"n0nce\">document.documentElement.classList.add(\"vtl-loading\")"
                   "</script>"),
            std::string::npos);
  EXPECT_EQ(count(p, "https://cdn.example"), 0u);
  EXPECT_EQ(count(p, "/vendor/lib.js"), 2u);
}

// The page's policy runs only scripts of this server and inline scripts with the launch's
// nonce: every inline script of the page carries it, and a script the template names on
// another host (a missing vendor map) is not run.
TEST_F(WorkspacePage, EveryInlineScriptCarriesTheNonceOfThePolicy) {
  test::write_file(ui() / "qvl" / "home.html",
                   "<!doctype html>\n<head>\n<script>var early = 1;</script>\n"
                   "<script src=\"https://cdn.example/lib.js\"></script>\n</head>\n"
                   "<body>\n<script>var late = 2;</script>\n</body>\n");
  const auto first = get("/");
  const auto second = get("/workspace");
  const std::string policy = first.header("Content-Security-Policy");
  EXPECT_EQ(second.header("Content-Security-Policy"), policy);  // one nonce per launch
  const std::string nonce = workspace_page::page_nonce();
  EXPECT_GE(nonce.size(), 22u);
  EXPECT_NE(policy.find("script-src 'self' 'nonce-" + nonce + "';"), std::string::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  // No host is allowed to serve scripts: only 'self' and the nonce stand in script-src.
  EXPECT_EQ(policy.find("http"), std::string::npos);

  const std::string& page = first.body;
  std::size_t inline_scripts = 0;
  for (auto at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
    // Takes the tag up to and including its first ">", so the comparison below also refuses any
    // further attribute.
    const std::string tag = page.substr(at, page.find('>', at) - at + 1);
    // Scripts with an address are covered by 'self' in the policy and need no nonce.
    if (tag.find(" src=") != std::string::npos) continue;
    ++inline_scripts;
    EXPECT_EQ(tag, "<script nonce=\"" + nonce + "\">");
  }
  EXPECT_EQ(inline_scripts, 5u);  // two tokens, the boot script and the template's two
}

// A body tag at the start of a line is the one thing a template must have; without it no page is
// built. A plain head tag is needed only for the early token, and a closing body tag only for the
// scripts.
TEST_F(WorkspacePage, TemplateVariants) {
  struct Case {
    const char* name;
    std::string html;
    bool served;
    bool early_token;
    bool scripts;
  };
  // With a head that has attributes the early token is left out, but the late script still brings
  // it. "<bodyx>" begins a line and is refused because the tag's name goes on.
  const Case cases[] = {
      {"indented body tag", "<head></head>\n  <body>\n</body>", false, false, false},
      {"body tag inside a line", "<head></head><body></body>", false, false, false},
      {"<bodyx> is no body tag", "<head>\n<bodyx>\n</body>", false, false, false},
      {"no closing body", "<head>\n<body>\n<p>x</p>", true, true, false},
      {"head with attributes", "<head lang=\"en\">\n<body>\n</body>", true, false, true},
      {"body tag with a line break inside", "<head>\n<body\n class=\"a\">\n</body>", true, true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = build_page(c.html, "tok-1", Json::object(), "n0nce");
    ASSERT_EQ(page.has_value(), c.served);
    if (!page) continue;
    EXPECT_EQ(page->find("window.VT_LOCAL={token:") != std::string::npos, c.early_token);
    EXPECT_EQ(page->find("/qvl/local-folders.js") != std::string::npos, c.scripts);
    EXPECT_NE(page->find("vtl_boot"), std::string::npos);
  }
}

TEST_F(WorkspacePage, TokenCannotCloseTheScript) {
  const auto page =
      build_page("<head>\n<body>\n</body>", "a</script><b>", Json::object(), "n0nce");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("a</script>"), std::string::npos);
  EXPECT_NE(page->find("\"a\\u003c/script>\\u003cb>\""), std::string::npos);
}

TEST_F(WorkspacePage, PageRouteServesTheTemplateOrFails) {
  test::write_file(ui() / "qvl" / "home.html", kTemplate);
  // The query is no part of the route, so "/workspace?x=1" gives the same page.
  for (const char* target : {"/", "/workspace", "/workspace?x=1"}) {
    SCOPED_TRACE(target);
    const auto out = get(target);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(out.header("Content-Security-Policy"),
              "script-src 'self' 'nonce-" + workspace_page::page_nonce() +
                  "'; object-src 'none'; frame-ancestors 'self'");
    EXPECT_EQ(out.header("Cache-Control"), "no-store");
    EXPECT_EQ(count(out.body, "tok-1"), 2u);
  }
  // Keeps whatever the failing requests write to the error output out of the test's own.
  testing::internal::CaptureStderr();
  // The indented body tag makes build_page return nothing. The template was replaced after good
  // answers, so this also shows that no earlier page is kept.
  test::write_file(ui() / "qvl" / "home.html", "<head>\n  <body>\n</body>");
  EXPECT_EQ(get("/").body, R"({"error": "failed"})");
  // The body tag is in order here, so the byte 0xFF, which cannot occur in UTF-8, is what makes
  // the request fail.
  test::write_file(ui() / "qvl" / "home.html", "<head>\n<body>\xFF</body>");
  EXPECT_EQ(get("/").status, 500);
  fs::remove(ui() / "qvl" / "home.html");
  EXPECT_EQ(get("/workspace").status, 500);
  testing::internal::GetCapturedStderr();
}

TEST_F(WorkspacePage, ShippedTemplateMeetsTheContract) {
  Environment e = test::install_test_environment(dir_.path() / "home", 9720, "tok-1");
  // The real ui folder from the source tree instead of the temporary one, so a change to the
  // shipped files that breaks the injection shows up here.
  e.ui = fs::path(VT_SOURCE_DIR) / "ui";
  initialise(std::move(e));
  const auto out = get("/workspace");
  ASSERT_EQ(out.status, 200);
  EXPECT_EQ(count(out.body, "tok-1"), 2u);
  for (const char* script : {"local-folders.js", "data-viewer.js", "local-pipelines.js",
                             "dataprep.js"}) {
    SCOPED_TRACE(script);
    EXPECT_EQ(get(std::string("/qvl/") + script).status, 200);
    // A missing file under /qvl/ also answers 200, with the two bytes "{}", so the status alone
    // would not show that the script exists.
    EXPECT_GT(get(std::string("/qvl/") + script).body.size(), 100u);
  }
  // Read from disk and not from the answer, because build_page adds "vtl_boot" itself and the
  // served page would contain it in any case.
  const std::string home = test::read_file(fs::path(VT_SOURCE_DIR) / "ui" / "qvl" / "home.html");
  EXPECT_NE(home.find("/qvl/local/alive"), std::string::npos);
  EXPECT_NE(home.find("vtl_boot"), std::string::npos);
  EXPECT_NE(home.find("/qvl/warehouse/documents"), std::string::npos);
}

TEST_F(WorkspacePage, StaticFilesConfinedToTheUiFolder) {
  test::write_file(ui() / "qvl" / "app.js", "load('https://cdn.example/lib.js')");
  test::write_file(ui() / "qvl" / "app.css", "@import 'https://cdn.example/lib.js';");
  test::write_file(ui() / "vendor" / "lib.js", "see https://cdn.example/lib.js");
  test::write_file(dir_.path() / "secret.txt", "outside");
  // One link leads out of the ui folder and one stays within it. Only the first is refused, so the
  // place a link leads to counts, not the link as such.
  fs::create_symlink(dir_.path() / "secret.txt", ui() / "qvl" / "leak.txt");
  fs::create_symlink(ui() / "qvl" / "app.css", ui() / "qvl" / "inner-link.css");
  use_vendor(Json{{"https://cdn.example/lib.js", "/vendor/lib.js"}});

  struct Case {
    const char* target;
    int status;
    const char* type;
    const char* body;
  };
  // Only the script under /qvl/ has its addresses replaced; the style sheet and the vendor file
  // are sent unchanged. "/qvl/../../secret.txt" would reach an existing file, so the "{}" is a
  // refusal and looks just like a missing file. "/vendor/../qvl/app.css" never leaves ui and is
  // served.
  const Case cases[] = {
      {"/qvl/app.js", 200, "text/javascript; charset=utf-8", "load('/vendor/lib.js')"},
      {"/qvl/app.css", 200, "text/css", "@import 'https://cdn.example/lib.js';"},
      {"/qvl/inner-link.css", 200, "text/css", "@import 'https://cdn.example/lib.js';"},
      {"/vendor/lib.js", 200, "text/javascript", "see https://cdn.example/lib.js"},
      {"/qvl/../../secret.txt", 200, "application/json", "{}"},
      {"/qvl/leak.txt", 200, "application/json", "{}"},
      {"/qvl/missing.js", 200, "application/json", "{}"},
      {"/qvl/", 200, "application/json", "{}"},
      {"/vendor/../qvl/app.css", 200, "text/css", "@import 'https://cdn.example/lib.js';"},
      {"/missing.js", 404, "application/json", "{\"error\": \"not_found\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto out = get(c.target);
    EXPECT_EQ(out.status, c.status);
    // A search backwards from position 0 can match only at the start, so the table may leave out a
    // trailing charset.
    EXPECT_EQ(out.header("Content-Type").rfind(c.type, 0), 0u) << out.header("Content-Type");
    EXPECT_EQ(out.body, c.body);
    EXPECT_EQ(out.header("Content-Security-Policy"), "");
  }
}

TEST_F(WorkspacePage, WithoutAVendorMapScriptsAreServedAsTheyAre) {
  test::write_file(ui() / "qvl" / "app.js", "load('https://cdn.example/lib.js')");
  const auto out = get("/qvl/app.js");
  EXPECT_EQ(out.body, "load('https://cdn.example/lib.js')");
  // The keys are applied one after the other to the result so far: "a" turns "a b a" into "x b x",
  // then "x b" turns that into "y x". In the other order "x b" would find nothing and the result
  // would be "x b x".
  EXPECT_EQ(devendor("a b a", Json{{"a", "x"}, {"x b", "y"}}), "y x");  // keys in map order
}

}  // namespace
}  // namespace vt::server
