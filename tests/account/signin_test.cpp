#include "account/signin.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <thread>

#include "account/account_fixture.hpp"
#include "common/url.hpp"
#include "common/wall_clock.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::FakeRequest;

constexpr const char* kExpired =
    "That sign-in link expired. Open Veltrada and click Continue with Google again.";
constexpr const char* kNotFinished = "Couldn't finish signing in. Try again from Veltrada.";
constexpr const char* kHeading = "\xE2\x9C\x93 You\xE2\x80\x99re signed in";
constexpr const char* kExchange = "/qvl/public/desktop/exchange";
constexpr const char* kSignout = "/qvl/public/desktop/signout";

// The fixture plus a stand-in browser that records the addresses it is asked to open.
class SignIn : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    recorder_ = home_.path() / "browser";
    opened_ = home_.path() / "opened.txt";
    test::write_file(recorder_, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_.string() + "'\n");
    chmod(recorder_.c_str(), 0755);
    setenv("BROWSER", recorder_.c_str(), 1);
    vendor_.add_account("acct-1", {"ann@example.com", "Ann", ""});
    vendor_.add_code("code-1", "acct-1");
  }
  void TearDown() override {
    unsetenv("BROWSER");
    AccountFixture::TearDown();
  }

  // The addresses the browser was asked to open, once the recorder has written a whole line.
  std::string opened() {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      text = fs::exists(opened_) ? test::read_file(opened_) : "";
      if (!text.empty() && text.back() == '\n') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  // Starts a sign-in through the route and returns the state the browser was sent with.
  std::string start_through_page() {
    fs::remove(opened_);
    auto out = get("/qvl/local/link-start");
    EXPECT_EQ(out.status, 200);
    std::smatch m;
    const std::string address = opened();
    static const std::regex state_re("[?&]state=([^&\\n]*)");
    if (!std::regex_search(address, m, state_re)) return "";
    return m[1];
  }

  test::RecordingResponder callback(const std::string& query) {
    return get("/qvl/local/link-callback" + query);
  }

  fs::path recorder_, opened_;
};

void expect_note(const test::RecordingResponder& out, int status, const std::string& text) {
  EXPECT_EQ(out.status, status);
  EXPECT_EQ(out.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(out.body.find("<p>" + text + "</p>"), std::string::npos) << out.body;
  EXPECT_NE(out.body.find("<title>Veltrada</title>"), std::string::npos);
}

TEST_F(SignIn, StartOpensTheVendorPageWithAFreshStateAndGoesBack) {
  auto out = get("/qvl/local/link-start");
  expect_note(out, 200, "Continue in your browser to sign in. Taking you back\xE2\x80\xA6");
  EXPECT_NE(out.body.find("setTimeout(function(){history.back()},1500)"), std::string::npos);
  EXPECT_EQ(out.body.find(kHeading), std::string::npos);
  EXPECT_EQ(out.body.find("window.close"), std::string::npos);

  const std::string address = opened();
  const std::regex expected(std::regex_replace(vendor_.base_url(), std::regex("[.]"), "\\.") +
                            "/qvl/public/desktop/start\\?state=[A-Za-z0-9_-]{32}"
                            "&cb=http%3A%2F%2Flocalhost%3A9720%2Fqvl%2Flocal%2Flink-callback\n");
  EXPECT_TRUE(std::regex_match(address, expected)) << address;
}

TEST_F(SignIn, TheRoundTripStoresTheKeyAndTheStateWorksOnce) {
  const std::string state = start_through_page();
  ASSERT_EQ(state.size(), 32u);
  auto done = callback("?state=" + state + "&code=code-1");
  expect_note(done, 200, "as ann@example.com. Go back to Veltrada. You can close this tab.");
  EXPECT_NE(done.body.find(std::string("<h1>") + kHeading + "</h1>"), std::string::npos);
  EXPECT_NE(done.body.find("setTimeout(function(){window.close()},1200)"), std::string::npos);
  EXPECT_EQ(stored(kAccountKey), "acct-1");
  EXPECT_EQ(Json::parse(vendor_.requests(kExchange).at(0).body), (Json{{"code", "code-1"}}));

  const std::size_t checks = vendor_.count("/qvl/public/desktop/me");
  EXPECT_EQ(get("/qvl/auth/status").json()["signed_in"], true);
  EXPECT_EQ(vendor_.count("/qvl/public/desktop/me"), checks);  // refreshed at sign-in

  vendor_.add_code("code-1", "acct-1");
  auto again = callback("?state=" + state + "&code=code-1");
  expect_note(again, 400, kExpired);
  EXPECT_EQ(again.body.find("<script"), std::string::npos);
  EXPECT_EQ(vendor_.count(kExchange), 1u);
}

TEST_F(SignIn, RefusedCallbacksShowTheExpiredPageAndKeepThePendingState) {
  EXPECT_EQ(callback("?state=anything&code=code-1").status, 400);  // nothing pending
  const std::string state = start_through_page();
  std::string one_off = state;
  one_off.back() = one_off.back() == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string query;
  };
  const Case cases[] = {
      {"no state", "?code=code-1"},
      {"empty state", "?state=&code=code-1"},
      {"one character different", "?state=" + one_off + "&code=code-1"},
      {"a prefix of the state", "?state=" + state.substr(0, 31) + "&code=code-1"},
      {"non-ASCII",
       "?state=" + url::percent_encode(state.substr(0, 30) + "\xC3\xA9", "") + "&code=code-1"},
      {"no query at all", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = callback(c.query);
    expect_note(out, 400, kExpired);
    EXPECT_EQ(out.body.find("<script"), std::string::npos);
  }
  EXPECT_EQ(vendor_.count(kExchange), 0u);
  EXPECT_EQ(callback("?state=" + state + "&code=code-1").status, 200);  // still pending
}

TEST_F(SignIn, AnotherStartReplacesThePendingState) {
  const std::string first = start_through_page();
  const std::string second = start_through_page();
  ASSERT_NE(first, second);
  expect_note(callback("?state=" + first + "&code=code-1"), 400, kExpired);
  EXPECT_EQ(callback("?state=" + second + "&code=code-1").status, 200);
}

TEST_F(SignIn, AStateIsGoodForNineHundredSeconds) {
  const std::string late = signin::start_pending(1000);
  auto expired = signin::finish_sign_in(late, "code-1", 1901);
  EXPECT_EQ(expired.status, 400);
  EXPECT_NE(expired.bytes->find(kExpired), std::string::npos);
  EXPECT_EQ(vendor_.count(kExchange), 0u);
  // The refused callback left it pending, and at 900 seconds it is still good.
  EXPECT_EQ(signin::finish_sign_in(late, "code-1", 1900).status, 200);
}

TEST_F(SignIn, AFailedExchangeUsesTheStateUp) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"code refused", FakeReply::json(R"({"error": "bad_code"})", 400)},
      {"no key", FakeReply::json("{}")},
      {"empty key", FakeReply::json(R"({"key": ""})")},
      {"blank key", FakeReply::json(R"({"key": "   "})")},
      {"key not text", FakeReply::json(R"({"key": 12345})")},
      {"other success status", FakeReply::json(R"({"key": "acct-1"})", 201)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor_.server().on("POST", kExchange, c.reply);
    const std::string state = start_through_page();
    auto out = callback("?state=" + state + "&code=code-1");
    expect_note(out, 400, kNotFinished);
    EXPECT_EQ(out.body.find("<script"), std::string::npos);
    EXPECT_EQ(stored(kAccountKey), "");
    expect_note(callback("?state=" + state + "&code=code-1"), 400, kExpired);
  }
}

TEST_F(SignIn, AnUnreachableServiceFailsTheCallbackAndUsesTheStateUp) {
  const std::string state = start_through_page();
  Environment e = env();
  e.remote = "http://127.0.0.1:9";
  initialise(e);
  testing::internal::CaptureStderr();
  auto out = callback("?state=" + state + "&code=code-SECRET");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.status, 500);
  EXPECT_EQ(out.body, R"({"error": "failed"})");
  EXPECT_EQ(log.rfind("[local] GET /qvl/local/link-callback ", 0), 0u) << log;
  EXPECT_EQ(log.find("code-SECRET"), std::string::npos);
  EXPECT_EQ(log.find(state), std::string::npos);
  expect_note(callback("?state=" + state + "&code=code-SECRET"), 400, kExpired);
}

TEST_F(SignIn, TheAddressIsShownAsText) {
  vendor_.add_account("acct-1", {"a<img src=x onerror=alert(1)>@x.example", "", ""});
  const std::string state = start_through_page();
  auto out = callback("?state=" + state + "&code=code-1");
  EXPECT_EQ(out.status, 200);
  EXPECT_NE(out.body.find("as a&lt;img src=x onerror=alert(1)>@x.example. Go back"),
            std::string::npos);
  EXPECT_EQ(out.body.find("<img src=x"), std::string::npos);
}

TEST_F(SignIn, CrossSiteNavigationsCannotStartASignInOrSignOut) {
  store_secret(kAccountKey, "acct-1");
  const Headers cross = {{"Sec-Fetch-Site", "cross-site"}};
  for (const char* path : {"/qvl/auth/logout", "/qvl/google/logout", "/qvl/local/link-start"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(path, cross).status, 403);
  }
  EXPECT_EQ(stored(kAccountKey), "acct-1");
  EXPECT_EQ(vendor_.count(kSignout), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(opened_));

  // The vendor's page sends the browser to the callback from its own site: that is allowed.
  const std::string state = start_through_page();
  auto out = get("/qvl/local/link-callback?state=" + state + "&code=code-1", cross);
  EXPECT_EQ(out.status, 200);
  // The page's own navigations are same-origin; a typed address has none.
  EXPECT_EQ(get("/qvl/auth/logout", {{"Sec-Fetch-Site", "same-origin"}}).status, 303);
  store_secret(kAccountKey, "acct-1");
  EXPECT_EQ(get("/qvl/auth/logout", {{"Sec-Fetch-Site", "none"}}).status, 303);
}

using SignOut = SignIn;

TEST_F(SignOut, ANavigationRemovesTheKeyTellsTheServiceAndGoesHome) {
  for (const char* path : {"/qvl/auth/logout", "/qvl/google/logout"}) {
    SCOPED_TRACE(path);
    store_secret(kAccountKey, "acct-1");
    store_secret(kAnthropicKey, "sk-ant-stays-0000000");
    vendor_.add_account("acct-1", {"ann@example.com", "Ann", ""});
    EXPECT_EQ(account::account_status(true)["signed_in"], true);
    const std::size_t told = vendor_.count(kSignout);

    auto out = get(path);
    EXPECT_EQ(out.status, 303);
    EXPECT_EQ(out.header("Location"), "/");
    EXPECT_EQ(out.header("Content-Length"), "0");
    EXPECT_EQ(out.body, "");
    EXPECT_EQ(stored(kAccountKey), "");
    EXPECT_EQ(stored(kAnthropicKey), "sk-ant-stays-0000000");
    ASSERT_EQ(vendor_.count(kSignout), told + 1);
    EXPECT_EQ(Json::parse(vendor_.requests(kSignout).back().body), (Json{{"key", "acct-1"}}));
    EXPECT_EQ(get("/qvl/auth/status").json()["signed_in"], false);
  }
}

TEST_F(SignOut, WhileSignedOutOrOfflineItStillEndsSignedOut) {
  auto out = get("/qvl/auth/logout");
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(vendor_.count(kSignout), 0u);  // no key: nothing to tell

  store_secret(kAccountKey, "acct-1");
  Environment e = env();
  e.remote = "http://127.0.0.1:9";
  initialise(e);
  EXPECT_EQ(get("/qvl/auth/logout").status, 303);
  EXPECT_EQ(stored(kAccountKey), "");

  store_secret(kAccountKey, "acct-1");
  auto page = post("/qvl/local/link-signout", "{}");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.json()["ok"], true);
  EXPECT_EQ(stored(kAccountKey), "");
}

TEST_F(SignOut, FromThePageNeedsTheTokenAndAnswersTheAiSettings) {
  store_secret(kAccountKey, "acct-1");
  store_secret(kAnthropicKey, "sk-ant-stays-0000000");
  auto refused = post("/qvl/local/link-signout", "{}", "wrong-token");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error": "bad_token"})");
  EXPECT_EQ(stored(kAccountKey), "acct-1");

  // The service is told after the key left the secrets, with their lock released.
  std::atomic<int> lock_was_free{-1};
  vendor_.server().on("POST", kSignout, [&lock_was_free](const FakeRequest&) {
    std::unique_lock lock(secrets_lock(), std::try_to_lock);
    lock_was_free = lock.owns_lock() ? 1 : 0;
    return FakeReply::json(R"({"ok": true})");
  });
  auto out = post("/qvl/local/link-signout", "{}");
  ASSERT_EQ(out.status, 200);
  const Json record = out.json();
  EXPECT_EQ(record["ok"], true);
  EXPECT_EQ(record["veltrada"]["signed_in"], false);
  EXPECT_EQ(record["provider"], "veltrada");
  EXPECT_TRUE(record.contains("ollama") && record.contains("claude"));
  EXPECT_EQ(stored(kAccountKey), "");
  EXPECT_EQ(stored(kAnthropicKey), "sk-ant-stays-0000000");
  EXPECT_EQ(lock_was_free, 1);
  EXPECT_EQ(Json::parse(vendor_.requests(kSignout).at(0).body), (Json{{"key", "acct-1"}}));
}

}  // namespace
}  // namespace vt::server
