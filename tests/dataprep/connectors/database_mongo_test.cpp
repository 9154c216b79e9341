// MongoDB through the real libmongoc driver against the scripted wire-protocol server: the
// connection test, reads with a filter and a preview cap, and every write mode.
#include <gtest/gtest.h>

#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/database_write.hpp"
#include "dataprep/engine/describe.hpp"
#include "step_error_text.hpp"
#include "support/fake_mongo.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::dataprep::connectors {
namespace {

class Mongo : public ::testing::Test {
 protected:
  Mongo() : database_(duck::Database::open_in_memory({})), run_(database_) { run_.execute("SET TimeZone = 'UTC'"); }
  Json rows(const std::string& sql) { return Json(run_.query(sql).fetch_objects()); }

  test::FakeMongo server;
  test::TempDir folder{"vt-mongo"};
  duck::Database database_;
  duck::Connection run_;
};

TEST_F(Mongo, TheConnectionTestListsSortedCollectionNames) {
  for (const char* name : {"orders", "Archive", "clients"}) server.seed(name, {R"({"x": 1})"});
  const Json result = test_connection(Json{{"url", server.url("shop")}});
  EXPECT_EQ(result, Json::parse(R"({"ok": true, "kind": "mongodb", "tables": ["Archive", "clients", "orders"]})"));
  EXPECT_EQ(step_error_text([&] { test_connection(Json{{"url", server.url("")}}); }),
            "Add the database name at the end of the URL.");
  const std::string closed = step_error_text([] { test_connection(Json{{"kind", "mongo"}, {"port", test::free_port()}, {"dbname", "x"}}); });
  EXPECT_EQ(closed.rfind("Could not reach MongoDB: ", 0), 0u) << closed;
}

TEST_F(Mongo, AReadKeepsMatchingDocumentsWithHexIdsAndNestedFields) {
  server.seed("orders", {R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "status": "open", "total": 12.5,
                              "at": {"$date": {"$numberLong": "1704103200000"}}, "client": {"name": "Ada", "vip": true}})",
                         R"({"status": "closed", "total": 3})",
                         R"({"status": "open", "total": {"$numberDecimal": "7.25"}, "tags": ["a", "b"]})"});
  read_database(run_, "open", Json{{"url", server.url("shop")}, {"table", "orders"}, {"filter", R"({"status": "open"})"}},
                std::nullopt, folder.path());
  const Json got = rows("SELECT _id, total, CAST(\"at\" AS VARCHAR) AS at, client.name AS who FROM open ORDER BY total DESC");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["_id"], "65a1b2c3d4e5f60718293a4b");
  std::string at = got[0]["at"];
  if (at.size() > 10) at[10] = ' ';  // a timestamp column or its ISO text
  EXPECT_EQ(at, "2024-01-01 10:00:00");
  EXPECT_EQ(got[0]["who"], "Ada");
  EXPECT_EQ(got[1]["total"], 7.25);
  EXPECT_EQ(got[1]["_id"].get<std::string>().size(), 24u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the rows file is removed";

  read_database(run_, "first", Json{{"url", server.url("shop")}, {"collection", "orders"}}, 1, folder.path());
  EXPECT_EQ(row_count(run_, "first"), 1);
  read_database(run_, "none", Json{{"url", server.url("shop")}, {"table", "empty"}}, std::nullopt, folder.path());
  EXPECT_EQ(row_count(run_, "none"), 0);
  EXPECT_EQ(step_error_text([&] { read_database(run_, "x", Json{{"url", server.url("shop")}}, std::nullopt, folder.path()); }),
            "Pick the collection to read.");
  EXPECT_EQ(step_error_text([&] { read_database(run_, "x", Json{{"url", server.url("")}, {"table", "t"}}, std::nullopt, folder.path()); }),
            "MongoDB: Add the database name at the end of the URL.");
}

TEST_F(Mongo, WritesAppendReplaceAndUpsertByKey) {
  run_.execute("CREATE TABLE input AS SELECT * FROM (VALUES ('t1', 1, 'a'), ('t2', 2, 'b'), ('t3', 2, 'b2'), "
               "(NULL, NULL, 'n')) v(_id, code, name)");
  const Json url = {{"url", server.url("shop")}};
  auto settings = [&](Json more) {
    more.update(url);
    return more;
  };
  EXPECT_EQ(write_database(run_, "input", settings({{"table", "people"}}), folder.path()),
            Json::parse(R"({"rows_written": 4, "table": "people", "mode": "append"})"));
  auto stored = server.documents("people");
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].find("\"t1\""), std::string::npos) << "a text _id is replaced by a new one: " << stored[0];
  EXPECT_NE(stored[3].find("\"_id\" : null"), std::string::npos) << stored[3];

  write_database(run_, "input", settings({{"collection", "people"}, {"mode", "replace"}}), folder.path());
  EXPECT_EQ(server.documents("people").size(), 4u);

  server.seed("keyed", {R"({"code": 1, "name": "old"})"});
  for (int pass = 0; pass < 2; ++pass) {
    write_database(run_, "input", settings({{"table", "keyed"}, {"mode", "upsert"}, {"keys", {"code"}}}), folder.path());
  }
  stored = server.documents("keyed");
  ASSERT_EQ(stored.size(), 3u) << ::testing::PrintToString(stored);
  EXPECT_NE(stored[0].find("\"name\" : \"a\""), std::string::npos) << stored[0];
  EXPECT_NE(stored[1].find("\"name\" : \"b2\""), std::string::npos) << stored[1];

  EXPECT_EQ(step_error_text([&] { write_database(run_, "input", url, folder.path()); }), "Pick the collection to write to.");
  EXPECT_EQ(step_error_text([&] { write_database(run_, "input", settings({{"table", "k"}, {"mode", "upsert"}}), folder.path()); }),
            "Upsert needs the key field(s) that identify a document.");
}

}  // namespace
}  // namespace vt::dataprep::connectors
