// The data-prep routes through the server's dispatch in-process: how a path under the prefix
// finds its route, the write token, the body rules and the failure answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_io.hpp"
#include "dataprep/routes/route_rules.hpp"
#include "dataprep/secrets/secrets.hpp"
#include "dataprep/store/store_fixture.hpp"
#include "support/route_harness.hpp"

namespace vt::dataprep {
namespace {

constexpr const char* kToken = "dataprep-route-token";

class DataprepRoutePaths : public StoreTest {
 protected:
  DataprepRoutePaths() { test::install_test_environment(home_.path(), 9720, kToken); }
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(DataprepRoutePaths, EveryPathUnderThePrefixHasItsAnswer) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    const char* name;
    std::string method, route;  // the target after "/qvl/local/dataprep/"
    bool token;
    std::string body;
    int status;
    std::string error;   // the answer's "error"
    std::string logged;  // standard error
  };
  const Case cases[] = {
      {"slashes around a name are trimmed", "GET", "//flow/?id=nope", false, "", 404,
       "That flow was not found.", ""},
      {"a POST name with slashes around it", "POST", "//import/", true, R"({"name": "x"})", 400,
       "That file has no steps in it.", ""},
      {"slashes inside a name stay", "POST", "flow//delete", true, "{}", 404, "unknown", ""},
      {"an unknown GET", "GET", "elsewhere", false, "", 404, "unknown", ""},
      {"no name at all", "GET", "", false, "", 404, "unknown", ""},
      {"only slashes", "GET", "///", false, "", 404, "unknown", ""},
      {"a POST name asked by GET", "GET", "flow/delete", false, "", 404, "unknown", ""},
      {"an unknown POST", "POST", "elsewhere", true, "", 404, "unknown", ""},
      {"an unknown POST's body must still be JSON", "POST", "elsewhere", true, "{not json", 400,
       "bad json", ""},
      {"an unknown POST needs the token", "POST", "elsewhere", false, "{}", 403, "bad_token", ""},
      {"a trimmed POST needs the token", "POST", "//import/", false, "{}", 403, "bad_token", ""},
      {"an empty body counts as {}", "POST", "import", true, "", 400,
       "That file has no steps in it.", ""},
      {"a body that is no object fails", "POST", "import", true, "[1, 2]", 500,
       "Something went wrong: the request body is not a JSON object",
       "[dataprep] POST import: the request body is not a JSON object\n"},
      {"the failure names the trimmed route", "POST", "//import//", true, "5", 500,
       "Something went wrong: the request body is not a JSON object",
       "[dataprep] POST import: the request body is not a JSON object\n"},
      {"a value sent wrong is the sender's to mend", "GET", "runs?flow=x&limit=55" + repeated("%C3%A9", 3),
       false, "", 400, "limit must be a whole number from 1 to 1,000,000, not \"55" + repeated(e_acute, 3) + "\".",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const auto out = test::dispatch(test::make_request(c.method, "/qvl/local/dataprep/" + c.route,
                                                       9720, c.token ? kToken : "", c.body));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.json(), (Json{{"error", c.error}}));
  }
}

// Every file the store would replace: a damaged one is refused with its name, kept, and set aside
// only when the request asks for the repair.
TEST_F(DataprepRoutePaths, ADamagedStoreFileIsKeptAndRepairedOnRequest) {
  struct Case {
    const char* name;
    std::string file;  // below the store folder
    std::string damage;
    std::string route;
    std::string body;  // without "repair"
    std::string why;
  };
  const Case cases[] = {
      {"connections file", "connections.json", "{broken", "connection", R"({"connection": {"id": "c1", "host": "h"}})",
       "it is not valid JSON"},
      {"connections file that is no list", "connections.json", R"({"id": "c1"})", "connection/delete",
       R"({"id": "c1"})", "it does not hold a list"},
      {"flow file", "flows/f1.json", "[1, 2]", "flow", R"({"flow": {"id": "f1", "name": "F", "activities": []}})",
       "it does not hold a JSON object"},
      {"secret fallback file", "secrets.json", "{not json", "connection",
       R"({"connection": {"id": "c2", "host": "h", "password": "pw-123"}})", "it is not valid JSON"},
  };
  use_secret_backend(no_secret_backend());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(store());
    test::write_file(store() / c.file, c.damage);
    const auto post = [&](const std::string& body) {
      return test::dispatch(test::make_request("POST", "/qvl/local/dataprep/" + c.route, 9720, kToken, body));
    };
    const auto refused = post(c.body);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json(), (Json{{"error", "The saved file " + c.file + " is damaged: " + c.why +
                                                  ". It was kept as it is."},
                                    {"damaged", c.file}}));
    EXPECT_EQ(file_text(c.file), c.damage);

    Json repair = json_of(c.body);
    repair["repair"] = true;
    ::testing::internal::CaptureStderr();
    const auto repaired = post(repair.dump());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(repaired.status, 200) << repaired.body;
    EXPECT_FALSE(repaired.json().contains("repair"));
    EXPECT_NE(logged.find("kept it as " + std::filesystem::path(c.file).filename().string() + ".broken-"),
              std::string::npos)
        << logged;
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator((store() / c.file).parent_path()))
      if (entry.path().filename().string().rfind(std::filesystem::path(c.file).filename().string() + ".broken-", 0) == 0)
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::read_file(aside[0]), c.damage) << "the damaged file is kept whole";
    EXPECT_TRUE(json_io::parse(file_text(c.file))) << "a new file was started";
  }
  EXPECT_EQ(get_secret("conn_c2_password"), std::optional<std::string>("pw-123"));
}

TEST_F(DataprepRoutePaths, AFailuresTextIsCutAtACharacter) {
  const std::string e_acute = "\xC3\xA9";
  // 39 bytes, then two-byte characters: the 200th byte would cut one in two.
  const std::string text = repeated("x", 39) + repeated(e_acute, 100);
  ::testing::internal::CaptureStderr();
  const auto answer = route_failure(test::make_request("GET", "/qvl/local/dataprep//runs/?flow=x", 9720),
                                    std::runtime_error(text));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[dataprep] GET runs: " + text + "\n");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.json, (Json{{"error", "Something went wrong: " + repeated("x", 39) + repeated(e_acute, 80)}}));
}

}  // namespace
}  // namespace vt::dataprep
