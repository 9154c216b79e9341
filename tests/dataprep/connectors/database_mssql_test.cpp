// SQL Server has no server on this platform: its dialect's statements go through a recording
// driver behind the driver interface, and the ODBC glue (FreeTDS through unixODBC) is driven
// against a closed port: the driver loads and its failure is worded.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "common/json_io.hpp"
#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/database_write.hpp"
#include "dataprep/engine/step_error.hpp"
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
  void begin(bool) override { log.push_back("BEGIN"); }
  void commit() override { log.push_back("COMMIT"); }
  void rollback() override { log.push_back("ROLLBACK"); }
  void execute(const std::string& sql) override { log.push_back(sql); }
  std::unique_ptr<RowStream> stream(const std::string&) override { throw DatabaseError("not used"); }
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

TEST(SqlServerOdbc, TheFreeTdsDriverLoadsAndAnUnreachableServerIsWorded) {
  const std::string reach =
      "Could not reach the database. Check the host, port and that it accepts connections from this computer.";
  const int port = test::free_port();
  const Json settings = {{"kind", "sqlserver"}, {"host", "127.0.0.1"}, {"port", port}, {"user", "sa"},
                         {"password", "x};Server=elsewhere"}};
  try {
    test_connection(settings);
    ADD_FAILURE() << "no error";
  } catch (const StepError& error) {
    EXPECT_EQ(error.what(), reach);
  }
}

}  // namespace
}  // namespace vt::dataprep::connectors
