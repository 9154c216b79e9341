// The database connector's pure parts: connection URLs from settings, password hiding, plain
// error wording, URL parsing, the read statement and the dialects' SQL.
#include <gtest/gtest.h>

#include "common/json_io.hpp"
#include "dataprep/connectors/database_dialect.hpp"
#include "dataprep/connectors/database_errors.hpp"
#include "dataprep/connectors/database_read.hpp"
#include "dataprep/connectors/database_url.hpp"
#include "dataprep/connectors/database_write.hpp"
#include "step_error_text.hpp"

namespace vt::dataprep::connectors {
namespace {

Json json(const std::string& text) { return *json_io::parse(text); }

TEST(DatabaseUrl, SettingsBuildTheDialectsUrl) {
  const char* home = std::getenv("HOME");
  struct Case {
    const char* name;
    const char* settings;
    std::string url;
  } cases[] = {
      {"host only", R"({"host": "db.example"})", "postgresql://db.example:5432/"},
      {"user without password", R"({"user": "ann", "dbname": "shop"})", "postgresql://ann:@localhost:5432/shop"},
      {"password encoded", R"({"kind": "mysql", "user": "u", "password": "a@b/c:d é", "database": "x", "port": 3307})",
       "mysql://u:a%40b%2Fc%3Ad%20%C3%A9@localhost:3307/x"},
      {"username key", R"({"kind": "sqlserver", "username": "sa", "password": "p"})", "mssql://sa:p@localhost:1433/"},
      {"mongo default port, user key only", R"({"kind": "mongo", "username": "ignored", "dbname": "app"})",
       "mongodb://localhost:27017/app"},
      {"mongo login", R"({"kind": "mongodb", "user": "m", "password": "p w", "host": "h"})", "mongodb://m:p%20w@h:27017/"},
      {"snowflake has no port", R"({"kind": "snowflake", "host": "acct"})", "snowflake://acct/"},
      {"redshift is postgres", R"({"kind": "Redshift", "host": "r", "port": "5439"})", "postgresql://r:5439/"},
      {"sqlite home expanded", R"({"kind": "sqlite", "path": "~/data/app.db"})",
       std::string("sqlite:///") + (home ? home : "") + "/data/app.db"},
      {"duckdb file from dbname", R"({"kind": "duckdb", "dbname": "rel.duckdb"})", "duckdb:///rel.duckdb"},
      {"url wins", R"({"url": " POSTGRES://u:p@h/d ", "host": "other"})", "postgresql://u:p@h/d"},
      {"sqlserver scheme", R"({"connection_string": "sqlserver://h/d"})", "mssql://h/d"},
      {"other url unchanged", R"({"url": "mariadb://u@h/d"})", "mariadb://u@h/d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(connection_url(json(c.settings)), c.url);
  }
  EXPECT_EQ(step_error_text([] { connection_url(json(R"({"kind": "db2"})")); }),
            "Unknown database kind 'db2'. Use postgres, mysql, sqlserver, sqlite, mongodb, or paste a connection URL.");
  EXPECT_EQ(step_error_text([] { connection_url(json(R"({"kind": "sqlite"})")); }), "Pick the sqlite file.");
  EXPECT_EQ(step_error_text([] { connection_url(json(R"({"kind": "duckdb", "path": " "})")); }), "Pick the duckdb file.");
}

TEST(DatabaseUrl, PasswordsAreHiddenInEveryForm) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"failed for postgresql://ann:pw@h/db now", "failed for postgresql://ann:***@h/db now"},
      {"postgresql://:pw@h/db", "postgresql://:***@h/db"},
      {"mysql://u:p@ss@host:3306/x", "mysql://u:***@host:3306/x"},
      {"a \"mssql://u:x@h\" and 'sqlite:///f.db'", "a \"mssql://u:***@h\" and 'sqlite:///f.db'"},
      {"postgresql://h/db?user=u&password=hunter2&sslmode=require",
       "postgresql://h/db?user=u&password=***&sslmode=require"},
      {"host=h PASSWORD=hunter2 dbname=x", "host=h PASSWORD=*** dbname=x"},
      {"no url here: host:5432", "no url here: host:5432"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(safe_url(c.text), c.shown);
  }
  EXPECT_TRUE(is_mongo("MongoDB+srv://x"));
  EXPECT_FALSE(is_mongo("postgresql://mongodb://"));
}

TEST(DatabaseUrl, ParsingTakesTheLastAtAndIgnoresADriverSuffix) {
  const auto parsed = parse_database_url("postgresql+psycopg2://u:p%40w@rd@[::1]:6543/my%20db?sslmode=disable");
  EXPECT_EQ(parsed.dialect, Dialect::postgresql);
  EXPECT_EQ(parsed.user, "u");
  EXPECT_EQ(parsed.password.value_or("-"), "p@w@rd");
  EXPECT_EQ(parsed.host, "::1");
  EXPECT_EQ(parsed.port.value_or(0), 6543);
  EXPECT_EQ(parsed.database, "my db");
  ASSERT_EQ(parsed.params.size(), 1u);
  EXPECT_EQ(parsed.params[0].second, "disable");
  EXPECT_EQ(parse_database_url("sqlite:////abs/x.db").file, "/abs/x.db");
  EXPECT_EQ(parse_database_url("sqlite:///rel.db").file, "rel.db");
  EXPECT_FALSE(parse_database_url("mysql://h/d").password.has_value());
  EXPECT_EQ(step_error_text([] { parse_database_url("db2://h/d"); }),
            "Could not set up the connection: no database driver is known for 'db2://'.");
  for (const char* missing : {"oracle://u:p@h/x", "snowflake://a/b", "bigquery://p/d"}) {
    SCOPED_TRACE(missing);
    EXPECT_NE(driver_missing_sentence(parse_database_url(missing).dialect).find("is not installed in this app build."),
              std::string::npos);
  }
  EXPECT_EQ(driver_missing_sentence(Dialect::oracle),
            "The Oracle driver (Oracle Instant Client) is not installed in this app build.");
}

TEST(DatabaseErrors, MessagesBecomePlainSentences) {
  const std::string reach =
      "Could not reach the database. Check the host, port and that it accepts connections from this computer.";
  struct Case {
    const char* message;
    std::string plain;
  } cases[] = {
      {"connection to server failed: FATAL:  password authentication failed for user \"vt\"",
       "The user name or password was refused."},
      {"Access denied for user 'vt'@'localhost' (using password: YES)", "The user name or password was refused."},
      {"(pyodbc.Error) Login failed for user 'sa'.", "The user name or password was refused."},
      {"could not connect to server: Connection Refused", reach},
      {"timeout expired", reach},
      {"relation \"orders\" does not exist", "That table was not found. relation \"orders\" does not exist"},
      {"FATAL:  database \"x\" does not exist", "The database name was not found on that server."},
      {"Unknown database 'shop'", "The database name was not found on that server."},
      {"no such table: orders", "That table was not found. no such table: orders"},
      {"Table 'vt.nope' doesn't exist", "That table was not found. Table 'vt.nope' doesn't exist"},
      {"Invalid object name 'x'.", "That table was not found. Invalid object name 'x'."},
      {"column \"amount\" does not exist", "column \"amount\" does not exist"},
      {"role \"bob\" does not exist", "role \"bob\" does not exist"},
      {"(Driver) syntax error at or near \"FORM\"\nLINE 1: SELECT", "syntax error at or near \"FORM\""},
      {"bad postgresql://u:hunter2@h/d", "bad postgresql://u:***@h/d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(plain_error(c.message), c.plain);
  }
  EXPECT_EQ(plain_error(std::string(400, 'x')).size(), 300u);
}

TEST(DatabaseRead, TheStatementIsAQueryThatReadsOrAQuotedTable) {
  struct Case {
    const char* settings;
    Dialect dialect;
    std::string statement;
  } cases[] = {
      {R"({"query": "select 1;;"})", Dialect::postgresql, "select 1"},
      {R"({"query": "  With x AS (SELECT 1) SELECT * FROM x ; "})", Dialect::postgresql,
       "With x AS (SELECT 1) SELECT * FROM x"},
      {R"j({"query": "PRAGMA table_info(t)", "table": "ignored"})j", Dialect::sqlite, "PRAGMA table_info(t)"},
      {R"({"table": "Order Items", "schema": "sales"})", Dialect::postgresql, R"(SELECT * FROM "sales"."Order Items")"},
      {R"({"table": "a`b"})", Dialect::mysql, "SELECT * FROM `a``b`"},
      {R"({"table": "x]y"})", Dialect::mssql, "SELECT * FROM [x]]y]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(read_statement(json(c.settings), c.dialect), c.statement);
  }
  for (const char* writing : {R"({"query": "update t set a = 1"})", R"({"query": "selected"})",
                              R"({"query": "delete from t; select 1"})"}) {
    SCOPED_TRACE(writing);
    EXPECT_EQ(step_error_text([&] { read_statement(json(writing), Dialect::postgresql); }),
              "Only SELECT queries can read data here.");
  }
  EXPECT_EQ(step_error_text([] { read_statement(json("{}"), Dialect::sqlite); }), "Pick a table or type a query.");
  EXPECT_EQ(limit_sql(Dialect::mssql, "SELECT a FROM t", 200), "SELECT TOP 200 * FROM (SELECT a FROM t) AS vt_q");
  EXPECT_EQ(limit_sql(Dialect::postgresql, "SELECT a FROM t", 200), "SELECT * FROM (SELECT a FROM t) AS vt_q LIMIT 200");
  EXPECT_EQ(unique_names({"id", "name", "id", "id_1", "id"}),
            (std::vector<std::string>{"id", "name", "id_2", "id_1", "id_3"}));
}

TEST(DatabaseDialect, UpsertsMergesAndKeyedDeletesBindEveryValue) {
  const std::vector<std::string> names = {"id", "name"};
  const std::vector<std::string> keys = {"id"};
  struct Case {
    Dialect dialect;
    std::vector<std::string> names;
    std::string upsert;
  } cases[] = {
      {Dialect::postgresql, names,
       R"(INSERT INTO t ("id", "name") VALUES ($1, $2) ON CONFLICT ("id") DO UPDATE SET "name" = EXCLUDED."name")"},
      {Dialect::sqlite, keys, R"(INSERT INTO t ("id") VALUES (?) ON CONFLICT ("id") DO NOTHING)"},
      {Dialect::mariadb, names, "INSERT INTO t (`id`, `name`) VALUES (?, ?) ON DUPLICATE KEY UPDATE `name` = VALUES(`name`)"},
      {Dialect::mysql, keys, "INSERT IGNORE INTO t (`id`) VALUES (?)"},
      {Dialect::mssql, names,
       "MERGE t AS t USING (SELECT ? AS [id], ? AS [name]) AS s ON t.[id] = s.[id] WHEN MATCHED THEN UPDATE SET "
       "t.[name] = s.[name] WHEN NOT MATCHED THEN INSERT ([id], [name]) VALUES (s.[id], s.[name]);"},
      {Dialect::mssql, keys,
       "MERGE t AS t USING (SELECT ? AS [id]) AS s ON t.[id] = s.[id] WHEN NOT MATCHED THEN INSERT ([id]) VALUES (s.[id]);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dialect_name(c.dialect));
    EXPECT_EQ(upsert_sql(c.dialect, "t", c.names, keys).value_or("(none)"), c.upsert);
  }
  EXPECT_FALSE(upsert_sql(Dialect::oracle, "t", names, keys).has_value());

  const auto [pg_delete, pg_values] = delete_keys_sql(Dialect::postgresql, "t", {"a", "b"});
  EXPECT_EQ(pg_delete, R"(DELETE FROM t WHERE "a" IS NOT DISTINCT FROM $1 AND "b" IS NOT DISTINCT FROM $2)");
  EXPECT_EQ(pg_values, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(delete_keys_sql(Dialect::mariadb, "t", {"a"}).first, "DELETE FROM t WHERE `a` <=> ?");
  EXPECT_EQ(delete_keys_sql(Dialect::sqlite, "t", {"a"}).first, R"(DELETE FROM t WHERE "a" IS ?)");
  const auto [ms_delete, ms_values] = delete_keys_sql(Dialect::mssql, "t", {"a"});
  EXPECT_EQ(ms_delete, "DELETE FROM t WHERE ([a] = ? OR ([a] IS NULL AND ? IS NULL))");
  EXPECT_EQ(ms_values, (std::vector<std::size_t>{0, 0}));

  EXPECT_EQ(unique_index_name("sales-2024"), "vt_uq_sales_2024");
  EXPECT_EQ(multi_insert_sql(Dialect::postgresql, "t", names, 2),
            R"(INSERT INTO t ("id", "name") VALUES ($1, $2), ($3, $4))");
  EXPECT_EQ(create_table_sql(Dialect::postgresql, "s", "t",
                             {{"id", "VARCHAR"}, {"n", "DECIMAL(18,3)"}, {"at", "TIMESTAMP WITH TIME ZONE"}}, keys, true),
            R"(CREATE TABLE "s"."t" ("id" VARCHAR(255) NOT NULL, "n" DOUBLE PRECISION, "at" TIMESTAMP, PRIMARY KEY ("id")))");
  EXPECT_EQ(create_table_sql(Dialect::mariadb, "", "t", {{"id", "VARCHAR"}, {"ok", "BOOLEAN"}, {"c", "UBIGINT"}}, keys,
                             false),
            "CREATE TABLE `t` (`id` VARCHAR(255), `ok` BOOL, `c` BIGINT)");
}

TEST(DatabaseWrite, SettingsTakeTheirDefaults) {
  const auto defaults = write_settings(json(R"({"table": " t ", "keys": ["", " id "], "batch_size": "x"})"));
  EXPECT_EQ(defaults.table, "t");
  EXPECT_EQ(defaults.mode, "append");
  EXPECT_EQ(defaults.keys, (std::vector<std::string>{"id"}));
  EXPECT_EQ(defaults.batch_size, 1000u);
  EXPECT_FALSE(defaults.skip_bad_rows);
  const auto given = write_settings(json(R"({"mode": "UpSert", "keys": "a, b", "batch_size": "500", "on_error": "Skip"})"));
  EXPECT_EQ(given.mode, "upsert");
  EXPECT_EQ(given.keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(given.batch_size, 500u);
  EXPECT_TRUE(given.skip_bad_rows);
  for (const char* size : {"0", "-3", "2.5"}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(write_settings(Json{{"batch_size", size}}).batch_size, 1000u);
  }
  EXPECT_EQ(out_cell(json(R"({"a": [1, "é"]})")), R"({"a": [1, "\u00e9"]})");
}

}  // namespace
}  // namespace vt::dataprep::connectors
