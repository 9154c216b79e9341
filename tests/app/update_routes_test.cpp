// The page's update routes through the server's own dispatch.
#include "app/update_routes.hpp"

#include <gtest/gtest.h>

#include "app/app_version.hpp"
#include "support/route_harness.hpp"
#include "support/temp_dir.hpp"
#include "workspace/update_state.hpp"

namespace vt::app {
namespace {

TEST(UpdateRoutes, TheVersionShowsAReadyUpdateAndOnlyAReadyOneCanBeAskedFor) {
  test::TempDir home;
  test::install_test_environment(home.path(), 9720, "page-token");
  // Both values belong to the process, not to this test's environment, so they are reset before
  // the first request and again at the end.
  server::shared::set_update_ready(std::nullopt);
  server::shared::update_now().clear();
  auto version = [] { return test::dispatch(test::make_request("GET", "/qvl/local/version", 9720)); };
  auto update_now = [](const std::string& token) {
    return test::dispatch(test::make_request("POST", "/qvl/local/update-now", 9720, token));
  };

  auto shown = version();
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(shown.body, R"({"version": ")" + app_version() + R"(", "update_ready": null})");
  // The token is right here, so the 409 comes from the missing update alone, and the request
  // leaves no mark behind.
  auto refused = update_now("page-token");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, R"({"error": "no_update"})");
  EXPECT_FALSE(server::shared::update_now().is_set());

  server::shared::set_update_ready("2.0");
  EXPECT_EQ(version().json()["update_ready"], "2.0");
  // An update is ready by now, so only the token can be the reason for the refusal. An empty token
  // fares no better than a wrong one.
  for (const char* token : {"", "wrong"}) {
    SCOPED_TRACE(token);
    auto answer = update_now(token);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.json()["error"], "bad_token");
    EXPECT_FALSE(server::shared::update_now().is_set());
  }
  auto asked = update_now("page-token");
  EXPECT_EQ(asked.status, 200);
  EXPECT_EQ(asked.body, R"({"ok": true, "version": "2.0"})");
  // The route only raises this flag and answers. Installing is left to whoever watches the flag,
  // so nothing is started in this test.
  EXPECT_TRUE(server::shared::update_now().is_set());
  server::shared::update_now().clear();
  server::shared::set_update_ready(std::nullopt);
}

}  // namespace
}  // namespace vt::app
