// Sending a run's rows to a scripted web API: every form, the batch size, wrapping, the types
// rows carry, and failures.
#include <gtest/gtest.h>

#include "dataprep/connectors/http_send.hpp"
#include "dataprep/engine/step_error.hpp"
#include "http_fixture.hpp"

namespace vt::dataprep {
namespace {

using test::FakeReply;

class HttpSendTest : public HttpApiTest {
 protected:
  HttpSendTest() : database_(duck::Database::open_in_memory({})), connection_(database_) {
    connection_.execute("CREATE TABLE t AS SELECT i AS id, 'n' || i AS name FROM range(250) r(i) ORDER BY i");
    connection_.execute("CREATE TABLE empty_t (id INTEGER)");
    api_.on("POST", "/in", FakeReply::typed(201, "", ""));
    api_.on("PUT", "/in", FakeReply::json(R"({"ok": true})"));
  }
  Json send(const Json& settings, const std::string& table = "t") {
    return web::send_in(context_, connection_, table, settings);
  }
  std::vector<Json> bodies() const {
    std::vector<Json> out;
    for (const auto& request : api_.requests()) out.push_back(parse(request.body));
    return out;
  }

  duck::Database database_;
  duck::Connection connection_;
};

TEST_F(HttpSendTest, EveryFormSendsItsSlicesOfTheRows) {
  struct Case {
    Json settings;
    std::vector<std::size_t> sizes;  // rows per request; 0 for a single row object
    std::size_t written;
  } cases[] = {
      {{{"send_as", "batch"}}, {100, 100, 50}, 250},
      {{{"send_as", "BATCH"}, {"batch_size", "120"}}, {120, 120, 10}, 250},
      {Json::object(), {250}, 250},
      {{{"send_as", "something"}}, {250}, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    test::FakeHttpServer sink;
    sink.on("POST", "/in", FakeReply::typed(201, "", ""));
    Json settings = c.settings;
    settings["url"] = sink.base_url() + "/in";
    const Json note = web::send_in(context_, connection_, "t", settings);
    std::vector<std::size_t> sizes;
    for (const auto& request : sink.requests()) sizes.push_back(parse(request.body).size());
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(note, (Json{{"rows_written", c.written}, {"requests", c.sizes.size()}, {"url", sink.base_url() + "/in"}}));
  }
}

TEST_F(HttpSendTest, RowsGoOneByOneWrappedUnderTheKeyWithTheStepsMethodAndHeaders) {
  connection_.execute("CREATE TABLE few AS SELECT * FROM t WHERE id < 3");
  const Json note = send(Json{{"url", api("/in?src=x")}, {"method", "put"}, {"send_as", "row"}, {"wrap_key", "record"},
                              {"query", {{"v", 2}}}, {"headers", {{"Content-Type", "application/vnd+json"}}}},
                         "few");
  EXPECT_EQ(note["rows_written"], 3);
  EXPECT_EQ(note["requests"], 3);
  EXPECT_EQ(note["url"], api("/in"));
  EXPECT_EQ(bodies(), std::vector<Json>({parse(R"({"record": {"id": 0, "name": "n0"}})"),
                                         parse(R"({"record": {"id": 1, "name": "n1"}})"),
                                         parse(R"({"record": {"id": 2, "name": "n2"}})")}));
  const auto request = api_.requests().front();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.query, "src=x&v=2");
  EXPECT_EQ(request.header("Content-Type").value_or(""), "application/vnd+json");
  EXPECT_EQ(request.header("User-Agent").value_or(""), "Veltrada-desktop/1.0");
}

TEST_F(HttpSendTest, AnEmptyTableSendsNothingInEveryForm) {
  for (const char* form : {"array", "row", "batch"}) {
    const Json note = send(Json{{"url", api("/in")}, {"send_as", form}}, "empty_t");
    EXPECT_EQ(note["rows_written"], 0) << form;
    EXPECT_EQ(note["requests"], 0) << form;
  }
  EXPECT_TRUE(api_.requests().empty());
}

TEST_F(HttpSendTest, DatesDecimalsAndOddNumbersTravelAsJsonCanCarryThem) {
  connection_.execute(
      "CREATE TABLE typed AS SELECT TIMESTAMP '2024-03-01 12:30:00' AS at, DATE '2024-03-02' AS day, "
      "CAST(12.50 AS DECIMAL(9,2)) AS price, 'nan'::DOUBLE AS odd, [1, 2] AS list, {'k': 'v'} AS obj");
  send(Json{{"url", api("/in")}}, "typed");
  EXPECT_EQ(bodies().at(0), parse(R"([{"at": "2024-03-01T12:30:00", "day": "2024-03-02", "price": 12.5, "odd": null,
                                       "list": [1, 2], "obj": {"k": "v"}}])"));
}

TEST_F(HttpSendTest, AFailingRequestFailsTheStepScrubbedAndKeepsWhatWasSent) {
  int calls = 0;
  api_.on("POST", "/strict", [&](const test::FakeRequest& r) {
    return ++calls == 2 ? FakeReply::json("bad token " + r.header("Authorization").value_or(""), 422)
                        : FakeReply::typed(201, "", "");
  });
  std::string error;
  try {
    send(Json{{"url", "http://u:pw-123456@127.0.0.1:" + std::to_string(api_.port()) + "/strict?x=1"},
              {"send_as", "batch"},
              {"auth", {{"kind", "bearer"}, {"token", "send-token-1"}}}});
  } catch (const StepError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, api("/strict") + " answered 422. It said: bad token Bearer ***");
  EXPECT_EQ(api_.count("/strict"), 2u);
  EXPECT_THROW(send(Json{{"url", " "}}), StepError);
  EXPECT_THROW(send(Json{{"url", api("/in")}, {"send_as", "batch"}, {"batch_size", -5}}), StepError);
}

}  // namespace
}  // namespace vt::dataprep
