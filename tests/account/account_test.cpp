#include "account/account.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "account/account_fixture.hpp"

namespace vt::server {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::FakeRequest;

constexpr const char* kMe = "/qvl/public/desktop/me";

using AccountStatus = AccountFixture;

TEST_F(AccountStatus, WithoutAKeyNoRequestIsMadeAndTheAccountIsSignedOut) {
  EXPECT_EQ(account::account_status(), (Json{{"signed_in", false}, {"email", ""}, {"name", ""}}));
  EXPECT_EQ(account::account_status(true)["signed_in"], false);
  auto status = get("/qvl/auth/status");
  EXPECT_EQ(status.status, 200);
  EXPECT_EQ(status.body, R"({"signed_in": false, "email": "", "name": ""})");
  auto me = get("/qvl/mypages/me");
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.body, R"({"error": "signed_out"})");
  EXPECT_EQ(vendor_.count(kMe), 0u);
}

TEST_F(AccountStatus, IsKeptFifteenSecondsAndForceAsksAgain) {
  store_secret(kAccountKey, "  acct-1  ");  // stored with white space, sent trimmed
  vendor_.add_account("acct-1", {"ann@example.com", "Ann", "https://pics.example/ann.jpg"});
  const Json first = account::account_status_at(1000);
  EXPECT_EQ(first, (Json{{"signed_in", true},
                         {"email", "ann@example.com"},
                         {"name", "Ann"},
                         {"picture", "https://pics.example/ann.jpg"}}));
  EXPECT_EQ(Json::parse(vendor_.requests(kMe).at(0).body), (Json{{"key", "acct-1"}}));

  vendor_.add_account("acct-1", {"ann@example.com", "Ann B.", ""});
  EXPECT_EQ(account::account_status_at(1014.9), first);  // still fresh: no request
  EXPECT_EQ(vendor_.count(kMe), 1u);
  EXPECT_EQ(account::account_status_at(1014.9, true)["name"], "Ann B.");
  EXPECT_EQ(vendor_.count(kMe), 2u);
  account::account_status_at(1029);  // 14.1 s after the forced fill
  EXPECT_EQ(vendor_.count(kMe), 2u);
  account::account_status_at(1030);  // 15.1 s after it
  EXPECT_EQ(vendor_.count(kMe), 3u);
}

TEST_F(AccountStatus, ARefusedKeyIsRemovedAndOtherSecretsStay) {
  store_secret(kAccountKey, "acct-gone");
  store_secret(kAnthropicKey, "sk-ant-keep-me-0000");
  EXPECT_EQ(account::account_status_at(1000)["signed_in"], false);
  EXPECT_EQ(stored(kAccountKey), "");
  EXPECT_EQ(stored(kAnthropicKey), "sk-ant-keep-me-0000");
  account::account_status_at(1000, true);  // nothing left to ask about
  EXPECT_EQ(vendor_.count(kMe), 1u);
}

// A check still running with an old key must not remove the key of a sign-in that finished
// in the meantime.
TEST_F(AccountStatus, ARefusalOfAnOlderKeyLeavesTheNewerKey) {
  store_secret(kAccountKey, "acct-old");
  vendor_.server().on("POST", kMe, [this](const FakeRequest&) {
    store_secret(kAccountKey, "acct-new");  // the user signed in again while this ran
    return FakeReply::json(R"({"error": "bad_key"})", 401);
  });
  EXPECT_EQ(account::account_status_at(1000)["signed_in"], false);
  EXPECT_EQ(stored(kAccountKey), "acct-new");
}

TEST_F(AccountStatus, OtherRefusalsKeepTheKeyAndAskAgainLater) {
  store_secret(kAccountKey, "acct-1");
  double now = 1000;
  for (int status : {500, 403, 429, 201}) {
    SCOPED_TRACE(status);
    vendor_.server().on("POST", kMe, FakeReply::json(R"({"email": "x@y.z"})", status));
    const std::size_t before = vendor_.count(kMe);
    EXPECT_EQ(account::account_status_at(now),
              (Json{{"signed_in", false}, {"email", ""}, {"name", ""}}));
    EXPECT_EQ(stored(kAccountKey), "acct-1");
    account::account_status_at(now + 10);
    EXPECT_EQ(vendor_.count(kMe), before + 1);  // the signed-out record is cached too
    now += 20;
  }
}

TEST_F(AccountStatus, UnreachableAtTheFirstCheckAStoredKeyCountsAsSignedIn) {
  store_secret(kAccountKey, "acct-SECRET-offline");
  Environment e = env();
  e.remote = "http://127.0.0.1:9";
  initialise(e);
  testing::internal::CaptureStderr();
  const Json status = account::account_status_at(1000);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, (Json{{"signed_in", true}, {"email", ""}, {"name", ""}}));
  EXPECT_EQ(log.rfind("[account] status check failed: ", 0), 0u) << log;
  EXPECT_EQ(log.find("acct-SECRET-offline"), std::string::npos);
  EXPECT_EQ(stored(kAccountKey), "acct-SECRET-offline");
}

// While the service answers something unreadable, the earlier record is shown and the service
// is asked at most once per fifteen seconds rather than on every call.
TEST_F(AccountStatus, AFailedCheckKeepsTheEarlierRecordAndBacksOff) {
  store_secret(kAccountKey, "acct-1");
  std::atomic<const char*> broken{nullptr};  // nullptr: the profile is answered
  vendor_.server().on("POST", kMe, [&broken](const FakeRequest&) {
    const char* body = broken.load();
    return FakeReply::json(body ? body : R"({"email": "ann@example.com", "name": "Ann"})");
  });
  for (const char* unreadable : {"<html>captive portal</html>", "[1, 2]"}) {
    SCOPED_TRACE(unreadable);
    account::clear_status_cache();
    broken = nullptr;
    const Json earlier = account::account_status_at(1000);
    ASSERT_EQ(earlier["signed_in"], true);
    broken = unreadable;
    const std::size_t before = vendor_.count(kMe);

    testing::internal::CaptureStderr();
    EXPECT_EQ(account::account_status_at(1016), earlier);  // stale: asks, fails, keeps it
    EXPECT_EQ(vendor_.count(kMe), before + 1);
    EXPECT_EQ(account::account_status_at(1030), earlier);  // 14 s after that failure: no ask
    EXPECT_EQ(vendor_.count(kMe), before + 1);
    EXPECT_EQ(account::account_status_at(1032), earlier);  // 16 s after it: asks again
    EXPECT_EQ(vendor_.count(kMe), before + 2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[account] status check failed:"), std::string::npos);
    EXPECT_EQ(log.find("acct-1"), std::string::npos);

    account::clear_status_cache();  // nothing earlier: a stored key counts as signed in
    EXPECT_EQ(account::account_status_at(1040),
              (Json{{"signed_in", true}, {"email", ""}, {"name", ""}}));
  }
}

TEST_F(AccountStatus, TheProfileHasItsFieldsInOrderAndNamesFromTheAddress) {
  store_secret(kAccountKey, "acct-1");
  struct Case {
    const char* name;
    test::FakeVendor::Account account;
    std::string body;
  };
  const Case cases[] = {
      {"name and picture",
       {"ann@example.com", "Ann Lee", "https://pics.example/a.jpg"},
       R"({"account": "desktop", "name": "Ann Lee", "email": "ann@example.com", )"
       R"("picture": "/qvl/local/avatar", "first_run": false})"},
      {"no name, no picture",
       {"bob.smith@example.com", "", ""},
       R"({"account": "desktop", "name": "bob.smith", "email": "bob.smith@example.com", )"
       R"("picture": "", "first_run": false})"},
      {"non-ASCII name",
       {"c@example.com", "Zo\xC3\xAB", ""},
       R"({"account": "desktop", "name": "Zo\u00eb", "email": "c@example.com", )"
       R"("picture": "", "first_run": false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vendor_.add_account("acct-1", c.account);
    account::clear_status_cache();
    auto me = get("/qvl/mypages/me");
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body, c.body);
    auto status = get("/qvl/auth/status");
    EXPECT_EQ(status.json(),
              (Json{{"signed_in", true}, {"email", c.account.email}, {"name", c.account.name}}));
  }
}

using Avatar = AccountFixture;

TEST_F(Avatar, TheFileIsNamedAfterTheAddressesSha1) {
  // SHA-1 of "abc" is a9993e364706816aba3e25717850c26c9cd0d89d.
  EXPECT_EQ(account::avatar_path("abc"), home_.path() / ".cache" / "avatar-a9993e364706");
}

TEST_F(Avatar, OnlyAnHttpsPictureIsServedAndAlwaysAsJpeg) {
  store_secret(kAccountKey, "acct-1");
  const std::string plain = vendor_.base_url() + "/pic.png";
  vendor_.server().on("GET", "/pic.png", FakeReply::json("PNGDATA"));
  vendor_.add_account("acct-1", {"a@b.c", "A", plain});
  auto refused = get("/qvl/local/avatar");
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, R"({"error": "no_picture"})");
  EXPECT_EQ(vendor_.count("/pic.png"), 0u);  // never downloaded

  const std::string secure = "https://pics.example.invalid/me.png";
  test::write_file(account::avatar_path(secure), "\x89PNG cached bytes");
  vendor_.add_account("acct-1", {"a@b.c", "A", secure});
  account::clear_status_cache();
  auto served = get("/qvl/local/avatar");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(served.body, "\x89PNG cached bytes");

  vendor_.add_account("acct-1", {"a@b.c", "A", ""});
  account::clear_status_cache();
  EXPECT_EQ(get("/qvl/local/avatar").status, 404);
}

TEST_F(Avatar, AnUnreachablePictureIs404AndLeavesNoFile) {
  store_secret(kAccountKey, "acct-1");
  const std::string unreachable = "https://127.0.0.1:9/me.jpg";
  vendor_.add_account("acct-1", {"a@b.c", "A", unreachable});
  testing::internal::CaptureStderr();
  auto out = get("/qvl/local/avatar");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(out.body, R"({"error": "no_picture"})");
  EXPECT_EQ(log.rfind("[avatar] fetch failed: ", 0), 0u) << log;
  EXPECT_FALSE(fs::exists(account::avatar_path(unreachable)));
}

TEST_F(Avatar, ADownloadKeepsAtMostTwoMebibytesAndNeedsASuccess) {
  test::FakeHttpServer pictures;
  const std::string big(account::kPictureLimit + 5000, 'x');
  pictures.on("GET", "/big.jpg", FakeReply::json(big));
  pictures.on("GET", "/small.jpg", FakeReply::json("tiny"));
  pictures.on("GET", "/gone.jpg", FakeReply::json("<html>not found</html>", 404));
  const fs::path target = home_.path() / ".cache" / "avatar-test";

  account::download_picture(pictures.base_url() + "/big.jpg", target);
  EXPECT_EQ(fs::file_size(target), account::kPictureLimit);
  EXPECT_EQ(pictures.requests().at(0).header("User-Agent").value_or(""), "Mozilla/5.0");

  account::download_picture(pictures.base_url() + "/small.jpg", target);
  EXPECT_EQ(test::read_file(target), "tiny");

  fs::remove(target);
  EXPECT_ANY_THROW(account::download_picture(pictures.base_url() + "/gone.jpg", target));
  EXPECT_FALSE(fs::exists(target));
  // Nothing but the pictures themselves is left in the folder (no temporary files).
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target.parent_path())) ++entries;
  EXPECT_EQ(entries, 0u);
}

}  // namespace
}  // namespace vt::server
