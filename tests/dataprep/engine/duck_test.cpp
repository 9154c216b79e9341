/*
 * Exercises the database wrapper by itself, with no engine involved. The fixture opens a new
 * in-memory database and connection for each test, so tables made in one test are gone in the
 * next. Statements run directly, through prepared parameters or through an appender, and their
 * results come back as single values, lists or JSON objects, with failures thrown as duck::Error.
 */
#include "dataprep/engine/duck.hpp"

#include <gtest/gtest.h>

namespace vt::dataprep {
namespace {

using duck::StatementKind;

class DuckTest : public ::testing::Test {
 protected:
  duck::Database database_ = duck::Database::open_in_memory({{"autoinstall_known_extensions", "false"}});
  // Must stay below database_: members are built in declaration order and destroyed in reverse, so
  // the connection opens on a finished database and goes away before it.
  duck::Connection connection_{database_};
};

TEST_F(DuckTest, FailuresCarryTheDatabasesMessage) {
  try {
    connection_.execute("SELECT * FROM missing_table");
    FAIL() << "no failure";
  } catch (const duck::Error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Catalog Error: Table with name missing_table does not exist!", 0), 0u);
  }
  EXPECT_THROW(connection_.prepare("SELEC 1"), duck::Error);
  EXPECT_THROW(duck::Database::open_in_memory({{"no_such_option", "1"}}), duck::Error);
}

TEST_F(DuckTest, TellsTheStatementsOfATextWithoutRunningThem) {
  connection_.execute("CREATE TABLE t AS SELECT 'a' AS k");
  // A PIVOT counts as two entries, a create and one left unprepared. An unknown column also gives
  // unprepared instead of a throw, and a lone comment gives an empty list.
  struct Case {
    const char* sql;
    std::vector<StatementKind> kinds;
  } cases[] = {
      {"SELECT 1", {StatementKind::select}},
      {"FROM t", {StatementKind::select}},
      {"SELECT 1; DROP TABLE t", {StatementKind::select, StatementKind::other}},
      {"PIVOT t ON k USING count(*)", {StatementKind::create, StatementKind::unprepared}},
      {"SELECT nope FROM t", {StatementKind::unprepared}},
      {"CREATE TABLE u (a INT)", {StatementKind::create}},
      {"-- nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<StatementKind> kinds;
    for (const auto& statement : connection_.statements_of(c.sql)) kinds.push_back(statement.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(connection_.statement_count(c.sql), c.kinds.size());
  }
  EXPECT_NE(connection_.statements_of("SELECT nope FROM t")[0].error.find("nope"), std::string::npos);
  EXPECT_EQ(connection_.query("SELECT count(*) FROM t").first_value(), 1);  // DROP never ran
  EXPECT_THROW(connection_.statements_of("SELEC 1"), duck::Error);
}

TEST_F(DuckTest, BindsParametersAndAppendsRows) {
  connection_.execute("CREATE TABLE t (s VARCHAR, i BIGINT, d DOUBLE, b BOOLEAN)");
  {
    duck::Appender appender(connection_, "t");
    appender.append_text("it's");
    appender.append_int64(-7);
    appender.append_double(2.5);
    appender.append_bool(true);
    appender.end_row();
    appender.append_null();
    appender.append_null();
    appender.append_null();
    appender.append_null();
    appender.end_row();
    appender.close();
  }
  auto statement = connection_.prepare("SELECT * FROM t WHERE s = ? OR i = ?");
  statement.bind_text(1, "it's");
  // No row has i = 99, and the all-null row compares as null, so the first row alone matches,
  // through s. Parameters count from 1.
  statement.bind_int64(2, 99);
  auto rows = statement.execute().fetch_objects();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], Json({{"s", "it's"}, {"i", -7}, {"d", 2.5}, {"b", true}}));
  EXPECT_EQ(connection_.query("SELECT count(*) FROM t WHERE s IS NULL").first_value(), 1);

  duck::Appender wrong(connection_, "t");
  // One value for four columns is accepted here; the shortfall shows at end_row.
  wrong.append_text("only one value");
  EXPECT_THROW(wrong.end_row(), duck::Error);
  EXPECT_THROW(duck::Appender(connection_, "no_table"), duck::Error);
}

TEST_F(DuckTest, ReadsLargeResultsChunkByChunk) {
  auto result = connection_.query("SELECT range AS i, range::VARCHAR AS s FROM range(5000)");
  EXPECT_EQ(result.column_count(), 2u);
  EXPECT_EQ(result.column_name(1), "s");
  // DuckDB hands out 2048 rows per chunk by default, so 5000 rows take three; checking the last
  // row shows that positions carry on across chunks.
  const auto rows = result.fetch_lists();
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows[4999][0], 4999);
  EXPECT_EQ(rows[4999][1], "4999");
  EXPECT_EQ(connection_.query("SELECT range FROM range(5000)").fetch_objects(3).size(), 3u);

  duck::Result moved = connection_.query("SELECT 5 AS v");
  duck::Result target = std::move(moved);
  EXPECT_EQ(target.first_value(), 5);
  EXPECT_EQ(moved.column_count(), 0u);
}

}  // namespace
}  // namespace vt::dataprep
