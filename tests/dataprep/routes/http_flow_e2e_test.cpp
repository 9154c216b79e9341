// A flow through the real program that reads a paged web API behind a login and sends its rows
// to another API in batches; its step made from a pasted curl command, with no secret left in
// the flow file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/json_io.hpp"
#include "common/url.hpp"
#include "support/dataprep_client.hpp"
#include "support/fake_http_server.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::FakeRequest;

Json parse(const std::string& text) { return json_io::parse(text).value(); }

class HttpFlow : public ::testing::Test {
 protected:
  HttpFlow() {
    test::ServerOptions options;
    options.home = home_.path();
    server_ = std::make_unique<test::ServerProcess>(options);
    // 5 pages of 3 records for the right token header and key only, each linking the next by
    // an address without the key.
    source_.on("GET", "/orders", [this](const FakeRequest& r) {
      if (r.header("X-Client-Token").value_or("") != "api-token-42" ||
          url::query_value(r.query, "api_key").value_or("") != "query-key-42")
        return FakeReply::json(R"({"error": "login"})", 401);
      const int page = std::stoi(url::query_value(r.query, "page").value_or("1"));
      Json items = Json::array();
      for (int i = 0; i < 3; ++i) items.push_back({{"id", page * 10 + i}, {"lines", Json::array({1, 2})}});
      Json body = {{"items", items}};
      if (page < 5) body["next"] = source_.base_url() + "/orders?page=" + std::to_string(page + 1);
      return FakeReply::json(body.dump());
    });
    sink_.on("POST", "/import", FakeReply::typed(201, "", ""));
  }

  test::DataprepReply post(const std::string& route, const Json& body) { return test::dataprep_post(*server_, route, body); }
  test::DataprepReply get(const std::string& target) { return test::dataprep_get(*server_, target); }

  test::TempDir home_{"vt-http-flow"};
  std::unique_ptr<test::ServerProcess> server_;
  test::FakeHttpServer source_;
  test::FakeHttpServer sink_;
};

TEST_F(HttpFlow, APastedCurlCommandReadsEveryPageAndTheRowsGoOutInBatches) {
  const std::string command = "curl -H 'X-Client-Token: api-token-42' -H 'Cookie: session=cookie-val-42' '" +
                              source_.base_url() + "/orders?api_key=query-key-42&page=1'";
  const auto probed = post("probe", Json{{"text", command}});
  ASSERT_EQ(probed.status, 200) << probed.body;
  EXPECT_EQ(probed.body["kind"], "api");
  EXPECT_EQ(probed.body["rows"].size(), 3u);
  EXPECT_EQ(probed.body["hints"]["strategy"], "next_url");
  EXPECT_EQ(probed.body["settings"]["auth"],
            parse(R"({"kind": "api_key", "key_in": "query", "key_name": "api_key", "token": "query-key-42"})"));

  Json source = probed.body["settings"];
  source["pagination"] = {{"enabled", true}, {"strategy", "next_url"}, {"next_url_field", "next"}};
  source["unroll_by"] = "lines";
  Json flow = parse(R"({"name": "Orders out", "activities": [
      {"operatorId": "get", "activityType": "http_request"},
      {"operatorId": "send", "activityType": "http_sink", "dependencies": ["get"],
       "settings": {"send_as": "batch", "batch_size": 4, "wrap_key": "records",
                    "headers": {"X-Sink-Key": "sink-key-42"}}}]})");
  flow["activities"][0]["settings"] = source;
  flow["activities"][1]["settings"]["url"] = sink_.base_url() + "/import";
  const auto saved = post("flow", flow);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string id = saved.body["id"];
  const std::string stored = test::read_file(home_.path() / ".dataprep" / "flows" / (id + ".json"));
  for (const char* secret : {"api-token-42", "cookie-val-42", "query-key-42", "sink-key-42"})
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " in " << stored;

  const Json run = test::run_flow(*server_, id);
  ASSERT_EQ(run.value("status", ""), "done") << run.dump();

  // Pages 1 to 5 read with the login, the cookie and the key; 15 orders of 2 lines each.
  ASSERT_EQ(source_.count("/orders"), 6u);  // the probe's sample and the run's 5 pages
  for (const auto& request : source_.requests())
    EXPECT_EQ(request.header("Cookie").value_or(""), "session=cookie-val-42") << request.target;
  std::vector<std::size_t> sizes;
  for (const auto& request : sink_.requests()) {
    EXPECT_EQ(request.header("X-Sink-Key").value_or(""), "sink-key-42");
    sizes.push_back(parse(request.body)["records"].size());
  }
  EXPECT_EQ(sizes, std::vector<std::size_t>({4, 4, 4, 4, 4, 4, 4, 2}));
  const Json first = parse(sink_.requests().front().body)["records"][0];
  EXPECT_EQ(first, parse(R"({"id": 10, "lines": 1})"));
  const std::string record = run.dump();
  EXPECT_EQ(record.find("api-token-42"), std::string::npos);
  EXPECT_EQ(record.find("query-key-42"), std::string::npos);
}

TEST_F(HttpFlow, TheTemplatesAndAFailingProbeAnswerThroughTheRoutes) {
  const auto templates = get("templates");
  ASSERT_EQ(templates.status, 200);
  EXPECT_EQ(templates.body["templates"].size(), 3u);
  const auto failed = post("probe", Json{{"text", source_.base_url() + "/orders"}});
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body["error"], source_.base_url() + "/orders refused the request (401). Check the login or key under Auth. It said: {\"error\": \"login\"}");
  EXPECT_EQ(post("probe", Json::object()).body["error"], "Paste an API address, a curl command, or a database URL.");
}

}  // namespace
}  // namespace vt
