// Reading pages from fake sites inside the network sandbox: the checks before the text is read,
// charsets, and script-built pages when no render is available.
#include <gtest/gtest.h>

#include "track/page_text.hpp"
#include "track/render_page.hpp"
#include "track/sandbox_web.hpp"

namespace vt::track {
namespace {

using test::FakeReply;

// The article runs to more than 200 characters, enough to be taken as the main text. The
// navigation stands outside it, and the run of x marks where the paragraph begins, so a test can
// tell exactly what was kept.
const std::string kArticle =
    "<html><head><title>Field notes</title></head><body><nav>Home | About</nav><article><h1>"
    "Field notes</h1><p>" + std::string(30, 'x') + " " +
    "The river rose three metres overnight and the old bridge held, though the road to the "
    "north was closed until the water went down again on Thursday morning; farmers moved "
    "their animals to higher ground before dawn.</p></article></body></html>";

FakeReply html(const std::string& body, const std::string& type = "text/html; charset=utf-8") {
  return FakeReply::typed(200, body, type);
}

class PageTextSandbox : public SandboxWeb {
 protected:
  // The base fixture is set up first. Then the render script alone is pointed at a path that does
  // not exist, so a page that would need rendering has to end in its error.
  void SetUp() override {
    SandboxWeb::SetUp();
    RenderSettings none = read_render_settings();
    none.script = "/nonexistent/render_page.mjs";
    install_render_settings(none);
  }
};

TEST_F(PageTextSandbox, ReadsTheMainTextOfAPage) {
  site_a_->on("GET", "/notes", html(kArticle));
  const PageText page = scrape_page("http://site-a.example/notes");
  EXPECT_TRUE(page.ok) << page.error.value_or("");
  EXPECT_FALSE(page.error);
  EXPECT_EQ(page.title, "Field notes");
  // The article alone, its heading and paragraph joined as they stand.
  EXPECT_EQ(page.text.rfind("Field notesxxx", 0), 0u) << page.text;
  EXPECT_NE(page.text.find("before dawn."), std::string::npos);
  EXPECT_EQ(page.text.find("Home | About"), std::string::npos);
  // The text was read straight from the HTML that was served.
  EXPECT_FALSE(page.rendered);
  // The last logged request is the page fetch, which must carry the agent name and ask for HTML or
  // XML.
  const test::FakeRequest asked = site_a_->requests().back();
  EXPECT_EQ(asked.header("User-Agent"), "Quorvel/1.0 (+train-url)");
  EXPECT_EQ(asked.header("Accept"), "text/html,application/xhtml+xml,application/xml");
}

TEST_F(PageTextSandbox, EachRefusalHasItsError) {
  // The body is a fully readable article, so the status alone causes the refusal.
  site_a_->on("GET", "/gone", FakeReply::typed(404, kArticle, "text/html"));
  // The target is readable as well, which leaves the foreign host as the reason for the error.
  site_a_->on("GET", "/login", FakeReply::redirect("http://other.example/signin"));
  other_->on("GET", "/signin", html(kArticle));
  site_a_->on("GET", "/plain", FakeReply::typed(200, kArticle, "text/plain"));
  site_a_->on("GET", "/lan", FakeReply::redirect("http://lan.example/notes"));
  // Compare with /app below: this page has a little text and no script, so it counts as not
  // readable, while an empty root element with a script is reported as needing JavaScript.
  site_a_->on("GET", "/short", html("<html><body><p>Just a line.</p></body></html>"));
  site_a_->on("GET", "/app", html("<html><body><div id=\"root\"></div><script src=\"/a.js\">"
                                  "</script></body></html>"));
  struct Case {
    const char* url;
    std::string error;
  };
  // lan.example gives the same fetch error whether it is reached by redirect or asked for
  // directly, and so does a request to port 8080.
  const Case cases[] = {
      {"http://site-a.example/gone", "HTTP 404"},
      {"http://site-a.example/login", kOffSite},
      {"http://site-a.example/plain", "not an HTML page (text/plain)"},
      {"http://site-a.example/lan", kFetchFailed},
      {"http://lan.example/notes", kFetchFailed},
      {"http://site-a.example:8080/notes", kFetchFailed},
      {"http://site-a.example/short", kNoReadable},
      {"http://site-a.example/app", kNeedsJavaScript},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const PageText page = scrape_page(c.url);
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.error.value_or(""), c.error);
    // The result names the address that was asked for, even when a redirect led elsewhere.
    EXPECT_EQ(page.url, c.url);
  }
  // A page that is too short is refused, but the text that was found is still returned with the
  // error.
  EXPECT_EQ(scrape_page("http://site-a.example/short").text, "Just a line.");
  expect_traps_untouched();
}

TEST_F(PageTextSandbox, AcceptsTheWwwHostXmlAnswersAndOtherCharsets) {
  // The redirect changes both the scheme and the host to www, and both still count as the same
  // site. The answer comes from the TLS twin of the fake site.
  site_a_->on("GET", "/moved", FakeReply::redirect("https://www.site-a.example/notes", 301));
  site_a_tls_->on("GET", "/notes", html(kArticle));
  EXPECT_TRUE(scrape_page("http://site-a.example/moved").ok);

  site_a_->on("GET", "/page.xhtml", html(kArticle, "application/xhtml+xml"));
  EXPECT_TRUE(scrape_page("http://site-a.example/page.xhtml").ok);

  std::string latin = kArticle;
  // Searching for the text together with its closing tag hits the title and not the heading. The
  // five bytes of "Field" become "Caf" and the byte E9, which is é in ISO-8859-1 but not valid
  // UTF-8 by itself. The title must therefore arrive converted, as C3 A9.
  latin.replace(latin.find("Field notes</title>"), 5, "Caf\xE9");
  site_a_->on("GET", "/latin", html(latin, "text/html; charset=ISO-8859-1"));
  EXPECT_EQ(scrape_page("http://site-a.example/latin").title, "Caf\xC3\xA9 notes");

  // An empty content type is let through, whereas text/plain is refused.
  site_a_->on("GET", "/bare", html(kArticle, ""));
  EXPECT_TRUE(scrape_page("http://site-a.example/bare").ok);
}

TEST(RenderSettings, OnlyExactlyOneEnablesRendering) {
  struct Case {
    const char* value;
    bool enabled;
  };
  // The empty string is a value like the others here and turns rendering off.
  for (const Case& c : {Case{"1", true}, Case{"true", false}, Case{"0", false}, Case{"", false}}) {
    SCOPED_TRACE(c.value);
    setenv("ENABLE_HEADLESS_RENDER", c.value, 1);
    EXPECT_EQ(read_render_settings().enabled, c.enabled);
  }
  // With the variable absent rendering is on, so unset and empty must not be confused.
  unsetenv("ENABLE_HEADLESS_RENDER");
  EXPECT_TRUE(read_render_settings().enabled);
  // A text that is no number falls back to 3 workers, while the readable limit of 7 is taken.
  setenv("URL_RENDER_WORKERS", "zero", 1);
  setenv("URL_RENDER_TIMEOUT", "7", 1);
  EXPECT_EQ(read_render_settings().workers, 3);
  EXPECT_EQ(read_render_settings().limit_s, 7);
  // The environment is shared by the whole test program, so the variables are removed for the
  // tests that follow.
  unsetenv("URL_RENDER_WORKERS");
  unsetenv("URL_RENDER_TIMEOUT");
}

}  // namespace
}  // namespace vt::track
