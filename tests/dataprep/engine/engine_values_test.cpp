// Values of every DuckDB type as a step's sample shows them, and the engine's own flatten.
#include <gtest/gtest.h>

#include "dataprep/engine/engine_fixture.hpp"

namespace vt::dataprep {
namespace {

// One SQL step whose query gives one row; the step info of that step.
class EngineValuesTest : public EngineTest {
 protected:
  // Runs a flow of two activities and returns the info of the second, "q". The seed step feeds one
  // row {"n":1} to satisfy the dependency. The queries given here are plain SELECTs of constants
  // that don't read it, so their single row comes from having no FROM clause.
  Json query_step(const std::string& query) {
    // The brace count matters: nlohmann makes an object of a list whose elements are all
    // two-element lists starting with a string, and an array of anything else. So {{"n", 1}} is
    // the object {"n":1}, and one more pair of braces makes it the array [{"n":1}] that the rows
    // setting holds. Dropping a pair would change the shape of the flow without a compile error.
    const Json flow = {{"activities",
                        {{{"operatorId", "seed"}, {"type", "rows"}, {"settings", {{"rows", {{{"n", 1}}}}}}},
                         {{"operatorId", "q"}, {"type", "sql"}, {"dependencies", {"seed"}},
                          {"settings", {{"query", query}}}}}}};
    return run(flow.dump())["steps"]["q"];
  }
  // Loads the given rows in step "src" and flattens them in a reshape step "f" whose one operation
  // is flatten. The flatten value goes in unchanged, so a case may give a single object, a list of
  // objects or an empty list.
  Json flatten_step(const Json& rows, const Json& flatten) {
    const Json flow = {{"activities",
                        {{{"operatorId", "src"}, {"type", "rows"}, {"settings", {{"rows", rows}}}},
                         {{"operatorId", "f"}, {"type", "reshape"}, {"dependencies", {"src"}},
                          {"operations", {{"flatten", flatten}}}}}}};
    return run(flow.dump())["steps"]["f"];
  }
};

// Gives c0, c1, c2 and so on. The same name serves as the alias in the query and as the key into
// the sample and both type maps, so a case is found by its index and not by how DuckDB would name
// its expression.
std::string column_name(std::size_t index) {
  std::string name = "c";
  name += std::to_string(index);
  return name;
}

// Puts one column per case into a single query, so one expression that fails to bind or run fails
// the whole test before a value is compared. The cases pin the edges of the JSON form:
// 9007199254740993 is 2^53 + 1 and would lose its last digit as a double, a HUGEINT stays a number
// at -2^63 but becomes text at 2^127 - 1, and nan and the infinities become null, also inside a
// list.
TEST_F(EngineValuesTest, ShowsEveryTypeAsJson) {
  struct Case {
    // Pasted into the SELECT as it stands, so it needs its own casts and parentheses: the cast
    // operator binds tighter than a minus sign, which is why the lowest HUGEINT wraps its sum
    // before casting.
    const char* expression;
    // The BLOB case splits its C++ literal before the A on purpose: A is a hexadecimal digit, so
    // \xBD followed directly by A would be read as one longer escape.
    const char* value;       // JSON
    // The full type name with its parameters, such as DECIMAL(4,2). A bare NULL is reported as
    // INTEGER.
    const char* duck_type;
    // The coarser word for the type, which doesn't simply follow the shape of the JSON value:
    // INTEGER[] is "array" but INTEGER[3] is "string", a list of structs is "object", and UHUGEINT
    // is "string" where HUGEINT is "integer".
    const char* plain_type;
  } cases[] = {
      {"true", "true", "BOOLEAN", "boolean"},
      {"-1::TINYINT", "-1", "TINYINT", "integer"},
      {"300::SMALLINT", "300", "SMALLINT", "integer"},
      {"70000::INTEGER", "70000", "INTEGER", "integer"},
      {"9007199254740993::BIGINT", "9007199254740993", "BIGINT", "integer"},
      {"200::UTINYINT", "200", "UTINYINT", "integer"},
      {"60000::USMALLINT", "60000", "USMALLINT", "integer"},
      {"4000000000::UINTEGER", "4000000000", "UINTEGER", "integer"},
      {"18446744073709551615::UBIGINT", "18446744073709551615", "UBIGINT", "integer"},
      {"42::HUGEINT", "42", "HUGEINT", "integer"},
      {"(-9223372036854775808)::HUGEINT", "-9223372036854775808", "HUGEINT", "integer"},
      {"170141183460469231731687303715884105727::HUGEINT", R"("170141183460469231731687303715884105727")", "HUGEINT",
       "integer"},
      {"(-170141183460469231731687303715884105727 - 1)::HUGEINT", R"("-170141183460469231731687303715884105728")",
       "HUGEINT", "integer"},
      {"340282366920938463463374607431768211455::UHUGEINT", R"("340282366920938463463374607431768211455")",
       "UHUGEINT", "string"},
      {"1.5::FLOAT", "1.5", "FLOAT", "double"},
      {"0.1::DOUBLE", "0.1", "DOUBLE", "double"},
      {"'nan'::DOUBLE", "null", "DOUBLE", "double"},
      {"'inf'::DOUBLE", "null", "DOUBLE", "double"},
      {"'-inf'::FLOAT", "null", "FLOAT", "double"},
      {"1.25::DECIMAL(4,2)", "1.25", "DECIMAL(4,2)", "double"},
      {"-123456.789::DECIMAL(12,3)", "-123456.789", "DECIMAL(12,3)", "double"},
      {"12345678901234.5678::DECIMAL(30,4)", "12345678901234.5678", "DECIMAL(30,4)", "double"},
      {"'héllo, \"quoted\"'", R"("héllo, \"quoted\"")", "VARCHAR", "string"},
      {"'\\xFF\\x41\\xC3\\xA9'::BLOB", "\"\xEF\xBF\xBD" "A\xC3\xA9\"", "BLOB", "string"},
      {"DATE '2024-02-29'", R"("2024-02-29")", "DATE", "date"},
      {"'infinity'::DATE", R"("infinity")", "DATE", "date"},
      {"DATE '1969-12-31'", R"("1969-12-31")", "DATE", "date"},
      {"TIME '08:09:10.5'", R"("08:09:10.500000")", "TIME", "time"},
      {"TIME '23:59:59'", R"("23:59:59")", "TIME", "time"},
      {"TIMESTAMP '2024-05-23 08:56:21.618'", R"("2024-05-23T08:56:21.618000")", "TIMESTAMP", "timestamp"},
      {"TIMESTAMP '1969-12-31 23:59:59.5'", R"("1969-12-31T23:59:59.500000")", "TIMESTAMP", "timestamp"},
      {"'-infinity'::TIMESTAMP", R"("-infinity")", "TIMESTAMP", "timestamp"},
      {"TIMESTAMP_S '2024-05-23 08:56:21'", R"("2024-05-23T08:56:21")", "TIMESTAMP_S", "timestamp"},
      {"TIMESTAMP_MS '2024-05-23 08:56:21.618'", R"("2024-05-23T08:56:21.618000")", "TIMESTAMP_MS", "timestamp"},
      {"TIMESTAMP_NS '2024-05-23 08:56:21.123456789'", R"("2024-05-23T08:56:21.123456789")", "TIMESTAMP_NS",
       "timestamp"},
      {"TIMESTAMPTZ '2024-05-23 08:56:21+02'", R"("2024-05-23T06:56:21+00:00")", "TIMESTAMP WITH TIME ZONE",
       "timestamp"},
      {"TIMETZ '08:09:10+02:30'", R"("08:09:10+02:30")", "TIME WITH TIME ZONE", "string"},
      {"INTERVAL '1 year 2 months 3 days 04:05:06.5'", R"("1 year 2 months 3 days 04:05:06.500000")", "INTERVAL",
       "string"},
      {"INTERVAL '-90 minutes'", R"("-01:30:00")", "INTERVAL", "string"},
      {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::UUID", R"("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")", "UUID", "string"},
      {"'00000000-0000-0000-0000-000000000001'::UUID", R"("00000000-0000-0000-0000-000000000001")", "UUID", "string"},
      {"[1, NULL, 3]", "[1,null,3]", "INTEGER[]", "array"},
      {"[1.5, 'nan'::DOUBLE]", "[1.5,null]", "DOUBLE[]", "array"},
      {"[[DATE '2024-01-01'], []]", R"([["2024-01-01"],[]])", "DATE[][]", "array"},
      {"{'a': 1, 'b': [TIME '10:00:00']}", R"({"a":1,"b":["10:00:00"]})", "STRUCT(a INTEGER, b TIME[])", "object"},
      {"[{'k': 'x'}, NULL]", R"([{"k":"x"},null])", "STRUCT(k VARCHAR)[]", "object"},
      {"MAP {'k': 1, 'j': 2}", R"({"k":1,"j":2})", "MAP(VARCHAR, INTEGER)", "object"},
      {"MAP {1: 'one'}", R"({"1":"one"})", "MAP(INTEGER, VARCHAR)", "object"},
      {"[1, 2, 3]::INTEGER[3]", "[1,2,3]", "INTEGER[3]", "string"},
      {"'b'::ENUM('a', 'b')", R"("b")", "ENUM('a', 'b')", "string"},
      {"union_value(s := 'u')", R"("u")", "UNION(s VARCHAR)", "string"},
      {"CAST(7 AS UNION(s VARCHAR, n INTEGER))", "7", "UNION(s VARCHAR, n INTEGER)", "string"},
      {"'10110'::BIT", R"("10110")", "BIT", "string"},
      {"123456789012345678901234567890::BIGNUM", R"("123456789012345678901234567890")", "BIGNUM", "string"},
      {"(-5)::BIGNUM", R"("-5")", "BIGNUM", "string"},
      {"'{\"a\": [1, 2]}'::JSON", R"("{\"a\": [1, 2]}")", "JSON", "object"},
      {"NULL", "null", "INTEGER", "integer"},
  };
  std::string query = "SELECT ";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The separator goes before every column but the first, so the list has no trailing comma.
    if (i > 0) query += ", ";
    query += cases[i].expression;
    query += " AS " + column_name(i);
  }
  const Json info = query_step(query);
  // Stops here on a failed step, with the whole info as the message. The lookups below use
  // operator[] on a const Json, which must not be given a missing key.
  ASSERT_EQ(info["status"], "done") << info.dump();
  ASSERT_EQ(info["rows"].size(), 1u);
  // A reference into info, so info has to outlive the loop.
  const Json& row = info["rows"][0];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string column = column_name(i);
    SCOPED_TRACE(c.expression);
    // The expected text is parsed first, so spacing and number spelling don't matter but the JSON
    // kind does: the text "42" would not equal the number 42, which is how the HUGEINT cases tell
    // the two forms apart.
    EXPECT_EQ(row[column], parse_json(c.value));
    EXPECT_EQ(info["duck_types"][column], c.duck_type);
    EXPECT_EQ(info["types"][column], c.plain_type);
  }
  // The sample must always be valid JSON for the page.
  EXPECT_NO_THROW(parse_json(json_io::encode_answer(info)));
}

// A source row gives one row per list element and repeats its other columns: id 1 with two items
// gives two rows, while id 2 with an empty or null list gives none. Object elements replace the
// list column by their fields; plain elements keep its name, or the last part of a path, so
// "meta.tags" gives "tags" and the sibling "n" is dropped. Text that isn't JSON survives as itself
// ("oops"), empty text gives no row, and text that a path can't enter ("not json") gives none
// either.
TEST_F(EngineValuesTest, FlattensListsIntoRows) {
  struct Case {
    const char* name;
    const char* rows;
    // Both spellings occur in the cases: one object, or a list holding one object.
    const char* flatten;
    // Compared as a JSON array, so the order of the columns counts as well as their names.
    const char* columns;
    const char* result;
  } cases[] = {
      {"a list of objects spreads their fields", R"([{"id":1,"items":[{"a":1,"b":"x"},{"a":2,"b":"y"}]},
          {"id":2,"items":[]}])",
       R"({"unroll_by":"items"})", R"(["id","a","b"])", R"([{"id":1,"a":1,"b":"x"},{"id":1,"a":2,"b":"y"}])"},
      {"a list of numbers keeps one column", R"([{"id":1,"nums":[5,6]},{"id":2,"nums":null}])",
       R"([{"unroll_by":"nums"}])", R"(["id","nums"])", R"([{"id":1,"nums":5},{"id":1,"nums":6}])"},
      {"a list inside a struct", R"([{"id":1,"meta":{"tags":["a","b"],"n":1}}])", R"({"unroll_by":"meta.tags"})",
       R"(["id","tags"])", R"([{"id":1,"tags":"a"},{"id":1,"tags":"b"}])"},
      {"JSON text is parsed", R"([{"id":1,"payload":"[{\"x\":1},{\"x\":2}]"},{"id":2,"payload":"[{\"x\":3}]"}])",
       R"({"unroll_by":"payload"})", R"(["id","x"])", R"([{"id":1,"x":1},{"id":1,"x":2},{"id":2,"x":3}])"},
      {"text that is not all JSON goes through the rows one by one",
       R"([{"id":1,"tags":"[\"a\",\"b\"]"},{"id":2,"tags":"oops"},{"id":3,"tags":""}])", R"({"unroll_by":"tags"})",
       R"(["id","tags"])", R"([{"id":1,"tags":"a"},{"id":1,"tags":"b"},{"id":2,"tags":"oops"}])"},
      {"a path through JSON text the database cannot type",
       R"([{"id":1,"doc":"{\"list\":[{\"k\":1}]}"},{"id":2,"doc":"not json"}])", R"({"unroll_by":"doc.list"})",
       R"(["id","k"])", R"([{"id":1,"k":1}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json info = flatten_step(parse_json(c.rows), parse_json(c.flatten));
    // An assertion inside the loop ends the test, so the cases after a failed step don't run.
    ASSERT_EQ(info["status"], "done") << info.dump();
    EXPECT_EQ(info["columns"], parse_json(c.columns));
    EXPECT_EQ(info["rows"], parse_json(c.result));
  }
}

// JSON text is parsed by the database with the structure of all its values (the in-memory
// fallback would load the items as BIGINT instead).
TEST_F(EngineValuesTest, ParsesJsonTextInTheDatabase) {
  // The value 1 would look the same whichever way the text was parsed, so the test compares types.
  // The id comes from the loaded rows as BIGINT, while x comes from DuckDB's own reading of the
  // text, which types a number without a sign as UBIGINT. The date-like text stays VARCHAR.
  const Json info = flatten_step(parse_json(R"([{"id":1,"payload":"[{\"x\":1,\"when\":\"2024-01-01\"}]"}])"),
                                 parse_json(R"({"unroll_by":"payload"})"));
  EXPECT_EQ(info["duck_types"], parse_json(R"({"id":"BIGINT","x":"UBIGINT","when":"VARCHAR"})"));
}

// The rows do hold a list, so what is refused is the setting. An empty name and an empty list of
// flattens share one sentence, and for a path the error names just its first part: "things.x"
// reports "things".
TEST_F(EngineValuesTest, RefusesAFlattenWithoutAListToFlatten) {
  const Json rows = parse_json(R"([{"id":1,"items":[1]}])");
  EXPECT_EQ(flatten_step(rows, parse_json(R"({"unroll_by":""})"))["error"], "Pick the list to flatten.");
  EXPECT_EQ(flatten_step(rows, parse_json(R"([])"))["error"], "Pick the list to flatten.");
  EXPECT_EQ(flatten_step(rows, parse_json(R"({"unroll_by":"things.x"})"))["error"],
            "There is no column called \"things\" to flatten.");
}

}  // namespace
}  // namespace vt::dataprep
