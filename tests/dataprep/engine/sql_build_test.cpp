/*
 * Checks the helpers that turn loose JSON values and words into pieces of DuckDB SQL: quoted
 * names, literals, type names, comparison operators and whole conditions. Each test walks a local
 * table of inputs and compares the result with the exact expected text, so a change of spacing or
 * quoting fails a row even when the SQL would mean the same. The condition table shows the smaller
 * rules combined, such as a text that reads as a number being written bare against a numeric
 * column. SCOPED_TRACE puts the row's name or input into a failure message, and rows share no
 * state.
 */
#include "dataprep/engine/sql_build.hpp"

#include <gtest/gtest.h>

#include "common/json_io.hpp"

namespace vt::dataprep {
namespace {

// The result is dereferenced without a check, so the text must be valid JSON. Use it for fixed
// literals.
Json parse(const char* text) { return *json_io::parse(text); }

// Names double an inner double quote and literals double an inner single quote, while a backslash
// passes through as it is. A path is split at its dots and each part quoted alone, so a"."b style
// parts cannot run together.
TEST(SqlUtil, QuotesNamesPathsAndLiterals) {
  struct Case {
    const char* name;
    // Filled while the table is being built, so an exception from a helper ends the test before
    // the loop can name the row.
    std::string got;
    const char* want;
  } cases[] = {
      {"a name", q("amount"), R"("amount")"},
      {"a double quote is doubled", q("say \"hi\""), R"("say ""hi""")"},
      {"a number id", q(Json(3)), R"("3")"},
      {"a path without a dot is q", qpath("a"), R"("a")"},
      {"a dotted path", qpath("a.b.c"), R"("a"."b"."c")"},
      {"a path part with a quote", qpath("a\".b"), R"("a"""."b")"},
      {"nothing is NULL", lit(Json(nullptr)), "NULL"},
      {"empty text", lit(Json("")), "''"},
      {"a single quote is doubled", lit(Json("it's")), "'it''s'"},
      {"a backslash stays", lit(Json("a\\b")), "'a\\b'"},
      {"true", lit(Json(true)), "'True'"},
      {"a number", lit(Json(2.5)), "'2.5'"},
      {"a whole double", lit(Json(3.0)), "'3.0'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// An underscore is accepted between two digits only, so 1_000 passes while _1, 1_ and 1__0 do not.
// Blanks around a number are ignored, but blanks inside it, as in "- 1", are not.
TEST(SqlUtil, RecognisesNumbers) {
  struct Case {
    // Held as Json because the kind matters as well as the content: the number 12 and the text "
    // 12 " both count, while true does not.
    Json value;
    bool number;
  } cases[] = {
      {" 12 ", true}, {"-3.5", true}, {"1e3", true}, {"1_000", true}, {"+.5", true}, {"5.", true},
      {"1E-3", true}, {"inf", true}, {"-Infinity", true}, {"NaN", true}, {12, true}, {2.5, true},
      {"", false}, {"12a", false}, {nullptr, false}, {"1__0", false}, {"_1", false}, {"1_", false},
      {"0x10", false}, {".", false}, {"1e", false}, {"- 1", false}, {true, false}, {"1 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(is_number(c.value), c.number);
  }
}

// The two type questions are answered separately: INTEGER[] is an "array" and still numeric,
// because of its element type, whereas a list of STRUCT is an "object" and not numeric.
TEST(SqlUtil, MapsTypeNames) {
  struct Case {
    const char* type;
    const char* plain;
    bool numeric;
  } cases[] = {
      {"INTEGER[]", "array", true},         {"STRUCT(a INTEGER)[]", "object", false},
      {"MAP(VARCHAR, INTEGER)", "object", false}, {"JSON", "object", false},
      {"BIGINT", "integer", true},          {"hugeint", "integer", true},
      {"UBIGINT", "integer", true},         {"DECIMAL(18,3)", "double", true},
      {"FLOAT", "double", true},            {"BOOLEAN", "boolean", false},
      {"DATE", "date", false},              {"TIMESTAMP WITH TIME ZONE", "timestamp", false},
      {"TIMESTAMP_NS", "timestamp", false}, {"TIME", "time", false},
      {"TIME WITH TIME ZONE", "string", false}, {"VARCHAR", "string", false},
      {"INTERVAL", "string", false},        {"UUID", "string", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(normalize_type(c.type), c.plain);
    EXPECT_EQ(is_numeric_type(c.type), c.numeric);
  }
  // The opposite direction: a user's type word becomes a database type. Case and outer blanks do
  // not matter, and an unknown, empty or null word falls back to VARCHAR instead of failing.
  struct Word {
    Json word;
    const char* type;
  } words[] = {{"Int64 ", "BIGINT"}, {"money", "VARCHAR"}, {nullptr, "VARCHAR"}, {"", "VARCHAR"},
               {"NUMBER", "DOUBLE"}, {"bool", "BOOLEAN"}, {"datetime", "TIMESTAMP"}, {"date", "DATE"},
               {"time", "TIME"}, {"str", "VARCHAR"}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.word.dump());
    EXPECT_EQ(duck_type_for(w.word), w.type);
  }
}

// Case, underscores and runs of blanks are evened out before the lookup. The whole phrase has to
// be matched, since IS alone means "=" while IS NULL stays a null test.
TEST(SqlUtil, NormalisesComparisonWords) {
  struct Case {
    Json word;
    // An empty optional means the word is not a known comparison, which leaves the caller to
    // decide what to do.
    std::optional<std::string> sql;
  } cases[] = {
      {"does_not_contain", "NOT CONTAINS"}, {"is empty", "IS EMPTY"}, {"greater_than_or_equal_to", ">="},
      {"Greater    than", ">"}, {"IS", "="}, {"is not", "!="}, {"IS NULL", "IS NULL"},
      {"is_not_null", "IS NOT NULL"}, {"<>", "!="}, {"==", "="}, {"approx", std::nullopt},
      {nullptr, std::nullopt}, {" between ", "BETWEEN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word.dump());
    EXPECT_EQ(sql_operator(c.word), c.sql);
  }
}

// The column type and the value together choose the form. For a BIGINT column, "1, 2.50, 3" is
// split at the commas and gives 1, 2.5, 3, but one non-number, as in "1, x", turns the entire list
// into quoted literals. An empty list becomes IN (NULL), because IN () is not valid SQL.
TEST(SqlUtil, BuildsConditions) {
  struct Case {
    const char* name;
    const char* word;
    Json value;
    const char* type;
    const char* sql;
  } cases[] = {
      {"null test", "is null", "x", "VARCHAR", R"("c" IS NULL)"},
      {"empty test", "is empty", nullptr, "VARCHAR", R"(("c" IS NULL OR CAST("c" AS VARCHAR) = ''))"},
      {"not empty test", "IS NOT EMPTY", nullptr, "BIGINT",
       R"(("c" IS NOT NULL AND CAST("c" AS VARCHAR) <> ''))"},
      {"numeric IN keeps numbers", "IN", "1, 2.50, 3", "BIGINT", R"("c" IN (1, 2.5, 3))"},
      {"IN with a non-number makes literals", "IN", "1, x", "BIGINT", R"("c" IN ('1', 'x'))"},
      {"IN on text makes literals", "in", "a,b's", "VARCHAR", R"("c" IN ('a', 'b''s'))"},
      {"IN with an empty list", "IN", Json::array(), "BIGINT", R"("c" IN (NULL))"},
      {"IN with empty text", "IN", "", "VARCHAR", R"("c" IN (''))"},
      {"IN with a list value", "NOT IN", Json::array({1, 2}), "INTEGER", R"("c" NOT IN (1, 2))"},
      {"IN keeps large whole numbers exact", "IN", "12345678901234567891", "HUGEINT",
       R"("c" IN (12345678901234567891))"},
      {"IN writes an exponent as its value, not its whole part", "IN", "2e-1, 1e30", "DOUBLE",
       R"("c" IN (0.2, 1e+30))"},
      {"IN writes special numbers as doubles", "IN", "inf, nan", "DOUBLE",
       R"("c" IN ('inf'::DOUBLE, 'nan'::DOUBLE))"},
      {"IN drops underscores of whole numbers", "IN", "1_000", "BIGINT", R"("c" IN (1000))"},
      {"numeric BETWEEN", "BETWEEN", "10, 20", "BIGINT", R"("c" BETWEEN 10 AND 20)"},
      {"text BETWEEN", "BETWEEN", Json::array({"a", "m"}), "VARCHAR", R"("c" BETWEEN 'a' AND 'm')"},
      {"BETWEEN with infinity", "BETWEEN", "0, inf", "DOUBLE", R"("c" BETWEEN 0 AND 'inf'::DOUBLE)"},
      {"contains", "contains", "ab", "VARCHAR", R"(contains(CAST("c" AS VARCHAR), 'ab'))"},
      {"does not start with", "does not start with", nullptr, "VARCHAR",
       R"(NOT starts_with(CAST("c" AS VARCHAR), ''))"},
      {"ends with", "ENDS_WITH", 5, "BIGINT", R"(ends_with(CAST("c" AS VARCHAR), '5'))"},
      {"matches", "matches", "^a", "VARCHAR", R"(regexp_matches(CAST("c" AS VARCHAR), '^a'))"},
      {"matches nothing", "matches", nullptr, "VARCHAR", R"(regexp_matches(CAST("c" AS VARCHAR), NULL))"},
      {"numeric equality", "equals", " 12 ", "BIGINT", R"("c" = 12)"},
      {"numeric comparison with a non-number compares text", "=", "abc", "DOUBLE",
       R"(CAST("c" AS VARCHAR) = 'abc')"},
      {"numeric comparison with infinity", ">", "inf", "DOUBLE", R"("c" > 'inf'::DOUBLE)"},
      {"negative infinity", "<", "-Infinity", "DOUBLE", R"("c" < '-inf'::DOUBLE)"},
      {"date", ">=", "2024-01-01", "DATE", R"("c" >= CAST('2024-01-01' AS DATE))"},
      {"timestamp", "<", "2024-01-01 10:00", "TIMESTAMP WITH TIME ZONE",
       R"("c" < CAST('2024-01-01 10:00' AS TIMESTAMP))"},
      {"boolean yes", "is", "Yes", "BOOLEAN", R"("c" = TRUE)"},
      {"boolean no", "is not", "no", "BOOLEAN", R"("c" != FALSE)"},
      {"text", "!=", "o'k", "VARCHAR", R"("c" != 'o''k')"},
      {"a number on a text column is a literal", "=", 5, "VARCHAR", R"("c" = '5')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The column is passed in already quoted, and condition puts it into the SQL as it stands.
    EXPECT_EQ(condition("\"c\"", c.word, c.value, c.type), c.sql);
  }
  // The last argument is a ready SQL expression that takes the place of the value: "x" does not
  // appear in the result, nor does the CAST a DATE column would otherwise get.
  EXPECT_EQ(condition("\"c\"", ">", "x", "DATE", std::string("current_date")), R"("c" > current_date)");
}

TEST(SqlUtil, RefusesUnknownWordsAndBadBounds) {
  struct Case {
    const char* name;
    Json word;
    Json value;
    // The word is shown in single quotes, or in double quotes when it holds a single quote itself.
    // A null word is shown as None.
    const char* message;
  } cases[] = {
      {"unknown word", "approx", "1", "Unknown comparison: 'approx'"},
      {"unknown word with a quote", "it's", "1", "Unknown comparison: \"it's\""},
      {"no word", nullptr, "1", "Unknown comparison: None"},
      {"one bound", "between", "10", "Between needs two values, like 10, 20"},
      {"three bounds", "between", Json::array({1, 2, 3}), "Between needs two values, like 10, 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      condition("\"c\"", c.word, c.value, "BIGINT");
      // Reached only when condition returns normally, so a missing exception is reported as a
      // failure.
      ADD_FAILURE() << "no failure";
    } catch (const std::invalid_argument& error) {
      // Both sides are C strings, so EXPECT_STREQ is needed to compare their characters and not
      // their addresses.
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// A whole double keeps its ".0", so 1.0 and the integer 1 stay distinct as text. Exponents appear
// for very large and very small values: 0.0001 is written out but 1e-5 becomes 1e-05. Null gives
// empty text and a list gives compact JSON.
TEST(SqlUtil, GivesTextForms) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {{"x", "x"}, {3, "3"}, {2.5, "2.5"}, {1.0, "1.0"}, {1e16, "1e+16"}, {0.0001, "0.0001"},
               {1e-5, "1e-05"}, {123456789.0, "123456789.0"}, {true, "True"}, {false, "False"}, {nullptr, ""},
               {parse(R"([1,"a"])"), R"([1,"a"])"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(text_form(c.value), c.text);
  }
}

}  // namespace
}  // namespace vt::dataprep
