/*
 * Checks the connection store by saving, reading and deleting records against the store directory
 * and secret backend that the fixture supplies. Secrets take their own path: a save moves them
 * into the secret store and leaves references in connections.json, and a read hands back those
 * references unless its second argument asks for the real values. The last two tests cover a list
 * that cannot be read, which must block writes, and saves made from several threads at once, which
 * must all survive.
 */
#include "dataprep/store/connection_store.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "dataprep/store/store_files.hpp"
#include "dataprep/store/store_fixture.hpp"

namespace vt::dataprep {
namespace {

using ConnectionStoreTest = StoreTest;

TEST_F(ConnectionStoreTest, SavesWithItsSecretsStashedAndGivesThemBackResolved) {
  // The input has no id, so the store makes one, and the expected references below are built from
  // it.
  const Json saved = save_connection(
      json_of(R"({"kind": "postgres", "url": "postgres://bob:hunter22@db/x", "password": "pw-2", "name": "  Main db  "})"));
  const std::string id = saved["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{10}"))) << id;
  EXPECT_EQ(saved["name"], "Main db");
  EXPECT_EQ(saved["url"], "postgres://bob:secret:conn_" + id + "_urlpw@db/x");
  EXPECT_EQ(saved["password"], "secret:conn_" + id + "_password");
  EXPECT_TRUE(saved.contains("updated"));
  const std::string text = file_text("connections.json");
  EXPECT_EQ(text.find("hunter22"), std::string::npos);
  EXPECT_EQ(text.find("pw-2"), std::string::npos);
  EXPECT_EQ(get_connection(id), saved);
  const Json resolved = *get_connection(id, true);
  EXPECT_EQ(resolved["url"], "postgres://bob:hunter22@db/x");
  EXPECT_EQ(resolved["password"], "pw-2");
  // Without its first digit the id matches nothing, so a lookup needs the whole id and not just
  // its ending.
  EXPECT_EQ(get_connection(id.substr(1)), std::nullopt);
}

TEST_F(ConnectionStoreTest, NamesAConnection) {
  struct Case {
    const char* name;
    Json connection;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"its own name", json_of(R"({"name": "Sales", "kind": "mysql"})"), "Sales"},
      {"the kind when it has no name", json_of(R"({"name": "", "kind": "mysql"})"), "mysql"},
      {"neither", json_of(R"({"host": "h"})"), "Connection"},
      {"a long name is cut", Json{{"name", std::string(90, 'c')}}, std::string(80, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save_connection(c.connection)["name"], c.expected);
  }
}

TEST_F(ConnectionStoreTest, ASaveReplacesTheWholeRecordAndPutsItLast) {
  save_connection(json_of(R"({"id": "a", "host": "h1", "password": "old-pw"})"));
  save_connection(json_of(R"({"id": "b", "host": "h2"})"));
  // This record has no password. Had the store merged it into the first one, the old reference
  // would still show in list[1].
  save_connection(json_of(R"({"id": "a", "host": "h3"})"));
  const Json list = list_connections();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "b");
  EXPECT_EQ(list[1]["id"], "a");
  EXPECT_EQ(list[1]["host"], "h3");
  EXPECT_FALSE(list[1].contains("password"));
  // The old secret stays until the connection is deleted.
  EXPECT_EQ(get_secret("conn_a_password"), std::optional<std::string>("old-pw"));
}

TEST_F(ConnectionStoreTest, DeletingRemovesTheRecordAndItsSecrets) {
  save_connection(json_of(R"({"id": "a", "url": "mysql://u:p1@h/d", "password": "p2", "token": "p3",
                              "nested": {"password": "p4"}})"));
  save_connection(json_of(R"({"id": "b", "password": "p5"})"));
  delete_connection("a");
  EXPECT_EQ(list_connections().size(), 1u);
  for (const char* name : {"conn_a_urlpw", "conn_a_password", "conn_a_token"})
    EXPECT_EQ(get_secret(name), std::nullopt) << name;
  EXPECT_EQ(get_secret("conn_a_nested_password"), std::optional<std::string>("p4"));
  EXPECT_EQ(get_secret("conn_b_password"), std::optional<std::string>("p5"));
  delete_connection("never-saved");
  EXPECT_EQ(list_connections().size(), 1u);
}

TEST_F(ConnectionStoreTest, AnUnreadableListIsNeverReplaced) {
  // The first text is cut short and does not parse; the second parses but is an object instead of
  // an array. Reading treats both as an empty list, while writing throws, because a save built on
  // that empty view would wipe out what the file still holds.
  for (const char* text : {"[{\"id\": \"a\"", "{\"id\": \"a\"}"}) {
    SCOPED_TRACE(text);
    test::write_file(store() / "connections.json", text);
    EXPECT_EQ(list_connections(), Json::array());
    EXPECT_THROW(save_connection(json_of(R"({"host": "h"})")), StoreFileError);
    EXPECT_THROW(delete_connection("a"), StoreFileError);
    EXPECT_EQ(file_text("connections.json"), text);
  }
}

TEST_F(ConnectionStoreTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> writers;
  // Eight threads with five saves each give the 40 records expected below. The ids are all
  // different, so a lower count would mean that one save had overwritten another's list.
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        const std::string id = "c" + std::to_string(t) + "-" + std::to_string(i);
        save_connection(Json{{"id", id}, {"host", "h"}, {"password", "pw-" + id}});
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(list_connections().size(), 40u);
  EXPECT_EQ(get_connection("c7-4", true)->at("password"), "pw-c7-4");
}

}  // namespace
}  // namespace vt::dataprep
