// SQL Server has no server on this platform: its dialect's statements go through a recording
// driver behind the driver interface, and the ODBC glue (FreeTDS through unixODBC) is driven
// against a scripted TDS responder and a closed port.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <utility>

#include "common/json_io.hpp"
#include "dataprep/connectors/database_drivers.hpp"
#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/database_write.hpp"
#include "dataprep/engine/step_error.hpp"
#include "support/fake_tds.hpp"
#include "support/server_process.hpp"

namespace vt::dataprep::connectors {
namespace {

// Every statement and its bound values, as text; the rest answers as an empty database.
class RecordingDatabase : public DatabaseConnection {
 public:
  struct Write : PreparedWrite {
    Write(RecordingDatabase& owner, std::string sql) : owner(owner), sql(std::move(sql)) {}
    void run(const std::vector<Json>& values) override {
      if (owner.fail_on_value && std::find(values.begin(), values.end(), *owner.fail_on_value) != values.end()) {
        throw DatabaseError("Cannot insert the value NULL into column 'id'");
      }
      owner.log.push_back(sql + " <- " + json_io::encode_answer(values));
    }
    RecordingDatabase& owner;
    std::string sql;
  };
  Dialect dialect() const override { return Dialect::mssql; }
  void begin(bool read_only) override { log.push_back(read_only ? "BEGIN READ ONLY" : "BEGIN"); }
  void commit() override { log.push_back("COMMIT"); }
  void rollback() override { log.push_back("ROLLBACK"); }
  void execute(const std::string& sql) override { log.push_back(sql); }
  // One row (7, "x") under the columns [n] INTEGER and [label] text.
  struct Rows : RowStream {
    std::vector<ResultColumn> names = {{"n", "INTEGER"}, {"label", "VARCHAR"}};
    bool given = false;
    const std::vector<ResultColumn>& columns() const override { return names; }
    bool next(std::vector<Json>& row) override {
      if (std::exchange(given, true)) return false;
      row = {7, "x"};
      return true;
    }
  };
  std::unique_ptr<RowStream> stream(const std::string& sql) override {
    log.push_back(sql);
    return std::make_unique<Rows>();
  }
  std::unique_ptr<PreparedWrite> prepare(const std::string& sql, std::size_t) override {
    return std::make_unique<Write>(*this, sql);
  }
  std::vector<std::string> table_names(const std::string&, bool views) override {
    return exists && !views ? std::vector<std::string>{"t"} : std::vector<std::string>{};
  }
  std::vector<TableColumn> columns(const std::string&, const std::string&) override {
    return {{"id", "BIGINT"}, {"name", "NVARCHAR(MAX)"}};
  }
  std::vector<std::vector<std::string>> unique_column_sets(const std::string&, const std::string&) override { return {}; }

  bool exists = false;
  std::optional<Json> fail_on_value;
  std::vector<std::string> log;
};

class SqlServerDialect : public ::testing::Test {
 protected:
  SqlServerDialect() : database_(duck::Database::open_in_memory({})), connection_(database_) {
    connection_.execute("CREATE TABLE input AS SELECT * FROM (VALUES (1, 'a'), (NULL, 'n'), (2, 'b')) v(id, name)");
  }
  duck::Connection& run() { return connection_; }
  std::vector<std::string> write(const Json& settings) {
    write_into(recorder, connection_, "input", write_settings(settings));
    return recorder.log;
  }
  RecordingDatabase recorder;

 private:
  duck::Database database_;
  duck::Connection connection_;
};

TEST_F(SqlServerDialect, UpsertsMergeRowByRowAndNullKeysDeleteFirst) {
  const auto log = write(Json::parse(R"({"table": "t", "mode": "upsert", "keys": ["id"]})"));
  const std::vector<std::string> expected = {
      "CREATE TABLE [t] ([id] BIGINT NOT NULL, [name] NVARCHAR(MAX), PRIMARY KEY ([id]))",
      "BEGIN",
      "MERGE [t] AS t USING (SELECT ? AS [id], ? AS [name]) AS s ON t.[id] = s.[id] WHEN MATCHED THEN UPDATE SET "
      "t.[name] = s.[name] WHEN NOT MATCHED THEN INSERT ([id], [name]) VALUES (s.[id], s.[name]); <- [1, \"a\"]",
      "DELETE FROM [t] WHERE ([id] = ? OR ([id] IS NULL AND ? IS NULL)) <- [null, null]",
      "INSERT INTO [t] ([id], [name]) VALUES (?, ?) <- [null, \"n\"]",
      "MERGE [t] AS t USING (SELECT ? AS [id], ? AS [name]) AS s ON t.[id] = s.[id] WHEN MATCHED THEN UPDATE SET "
      "t.[name] = s.[name] WHEN NOT MATCHED THEN INSERT ([id], [name]) VALUES (s.[id], s.[name]); <- [2, \"b\"]",
      "COMMIT",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(SqlServerDialect, AReplaceDeletesAndWritesInOneTransactionAndRollsBackOnFailure) {
  recorder.exists = true;
  recorder.fail_on_value = Json(nullptr);
  const Json settings = Json::parse(R"({"table": "t", "schema": "sales", "mode": "replace"})");
  try {
    write(settings);
    ADD_FAILURE() << "no error";
  } catch (const StepError& error) {
    EXPECT_STREQ(error.what(), "Writing to t failed: Cannot insert the value NULL into column 'id'");
  }
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"BEGIN", "DELETE FROM [sales].[t]", "ROLLBACK"}));

  recorder.log.clear();
  recorder.fail_on_value.reset();
  write(Json::parse(R"({"table": "t", "mode": "append", "batch_size": 2})"));
  EXPECT_EQ(recorder.log, (std::vector<std::string>{
                              "BEGIN", "INSERT INTO [t] ([id], [name]) VALUES (?, ?), (?, ?) <- [1, \"a\", null, \"n\"]",
                              "COMMIT", "BEGIN", "INSERT INTO [t] ([id], [name]) VALUES (?, ?) <- [2, \"b\"]", "COMMIT"}));
}

TEST_F(SqlServerDialect, APreviewWrapsTheStatementInTopAndReadsReadOnly) {
  read_from(recorder, run(), "out", Json::parse(R"({"table": "Order Items", "schema": "dbo"})"), 200);
  read_from(recorder, run(), "q", Json::parse(R"({"query": "SELECT a FROM t;"})"), std::nullopt);
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"BEGIN READ ONLY", "SELECT TOP 200 * FROM (SELECT * FROM [dbo].[Order Items]) AS vt_q",
                                                    "ROLLBACK", "BEGIN READ ONLY", "SELECT a FROM t", "ROLLBACK"}));
  EXPECT_EQ(Json(run().query("SELECT * FROM out").fetch_lists()), Json::parse(R"([[7, "x"]])"));
}

TEST(SqlServerOdbc, EveryConnectionValueIsBraceQuotedAndAClosingBraceRefused) {
  EXPECT_EQ(sql_server_connection_string(parse_database_url("mssql://sa:x%3BServer%3Delsewhere@db.local:1444/shop"),
                                         "FreeTDS"),
            "DRIVER={FreeTDS};SERVER={db.local};PORT=1444;TDS_Version=7.4;ClientCharset=UTF-8;DATABASE={shop};UID={sa};"
            "PWD={x;Server=elsewhere};");
  for (const char* url : {"mssql://sa:x%7D%3BServer%3Delsewhere@h/d", "mssql://s%7Da:p@h/d", "mssql://sa:p@h/d%7D"}) {
    SCOPED_TRACE(url);
    try {
      sql_server_connection_string(parse_database_url(url), "FreeTDS");
      ADD_FAILURE() << "no error";
    } catch (const StepError& error) {
      EXPECT_STREQ(error.what(), "The SQL Server driver cannot take a \"}\" in the user name, password, host or database name.");
    }
  }
}

TEST(SqlServerOdbc, ReadsAndWritesThroughFreeTdsAgainstATdsResponder) {
  test::FakeTds server({{"n", "label"}, {{"7", "seven"}, {"8"}}});
  // A password that would add an attribute to an unquoted connection string.
  const Json login = {{"kind", "sqlserver"}, {"host", "127.0.0.1"}, {"port", server.port()}, {"user", "sa"},
                      {"password", "x;Server=elsewhere"}, {"dbname", "shop"}};
  duck::Database database = duck::Database::open_in_memory({});
  duck::Connection connection(database);
  Json settings = login;
  settings["table"] = "items";
  read_database(connection, "out", settings, 200, "/tmp");
  EXPECT_EQ(Json(connection.query("SELECT * FROM out").fetch_lists()), Json::parse(R"([["7", "seven"], ["8", null]])"));

  connection.execute("CREATE TABLE input AS SELECT * FROM (VALUES (1, 'a'), (NULL, 'n')) v(id, name)");
  settings["table"] = "t";
  EXPECT_EQ(write_database(connection, "input", settings, "/tmp")["rows_written"], 2);
  settings["mode"] = "upsert";
  settings["keys"] = {"id"};
  EXPECT_EQ(write_database(connection, "input", settings, "/tmp")["rows_written"], 2);

  const auto statements = server.statements();
  auto received = [&](const std::string& text) {
    return std::find(statements.begin(), statements.end(), text) != statements.end();
  };
  EXPECT_TRUE(received("login sa / x;Server=elsewhere")) << ::testing::PrintToString(statements);
  EXPECT_TRUE(received("SELECT TOP 200 * FROM (SELECT * FROM [items]) AS vt_q"));
  EXPECT_TRUE(received("CREATE TABLE [t] ([id] BIGINT, [name] NVARCHAR(MAX))"));
  // Values travel as RPC parameters, apart from the statement.
  EXPECT_TRUE(received("rpc sp_prepexec: NULL | @P1 BIGINT,@P2 VARCHAR(1),@P3 VARCHAR(1),@P4 VARCHAR(1) | "
                       "INSERT INTO [t] ([id], [name]) VALUES (@P1, @P2), (@P3, @P4) | 1 | a | NULL | n"));
  EXPECT_TRUE(received("rpc sp_prepexec: NULL | @P1 BIGINT,@P2 VARCHAR(1) | MERGE [t] AS t USING (SELECT @P1 AS [id], "
                       "@P2 AS [name]) AS s ON t.[id] = s.[id] WHEN MATCHED THEN UPDATE SET t.[name] = s.[name] WHEN NOT "
                       "MATCHED THEN INSERT ([id], [name]) VALUES (s.[id], s.[name]); | 1 | a"));
  EXPECT_GE(std::count(statements.begin(), statements.end(), "transaction request"), 4);
}

TEST(SqlServerOdbc, TheFreeTdsDriverLoadsAndAnUnreachableServerIsWorded) {
  const std::string reach =
      "Could not reach the database. Check the host, port and that it accepts connections from this computer.";
  const int port = test::free_port();
  const Json settings = {{"kind", "sqlserver"}, {"host", "127.0.0.1"}, {"port", port}, {"user", "sa"}, {"password", "pw"}};
  try {
    test_connection(settings);
    ADD_FAILURE() << "no error";
  } catch (const StepError& error) {
    EXPECT_EQ(error.what(), reach);
  }
}

}  // namespace
}  // namespace vt::dataprep::connectors
