/*
 * Checks that rows loaded into DuckDB end up with the types and values its JSON reader would give
 * them. Rows with plain columns can be appended directly and others go through the reader, so the
 * main test loads a set of rows, builds a reference table from the same rows with read_json, and
 * compares the two. It also pins which way a set of rows takes, since equal tables alone wouldn't
 * show that. The last two tests cover the parsers for dates and UTC timestamps in text, which
 * accept far fewer forms than a general date parser.
 */
#include "dataprep/engine/row_load.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "dataprep/engine/row_columns.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "support/temp_dir.hpp"

namespace vt::dataprep {
namespace {

class RowLoadTest : public ::testing::Test {
 protected:
  // The table DuckDB's JSON reader makes of the same rows, written as newline-delimited JSON:
  // what loading must give, whichever way the rows go in.
  void read_json_reference(const std::string& table, const Json& rows) {
    // The same file is overwritten on each call. It stays in the directory, which is why the main
    // test expects exactly this name at the end.
    const auto file = dir_.path() / "reference.ndjson";
    {
      // The inner block closes the stream, so the rows are flushed before DuckDB opens the file.
      std::ofstream out(file, std::ios::binary);
      // Invalid UTF-8 is replaced where dump would otherwise throw, and nlohmann writes nan and
      // infinities as null, so the reference holds null for them.
      for (const auto& row : rows) out << row.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    // sample_size=-1 makes type detection look at all rows, so a value in the last one still
    // counts; union_by_name keeps columns missing from some rows. The size limit of 64 MiB leaves
    // room for the row with three million characters. The bracket is left open so that either
    // attempt below can close it.
    const std::string create = "CREATE TABLE " + q(table) + " AS SELECT * FROM read_json(" + lit(file.string()) +
                               ", format='newline_delimited', union_by_name=true, sample_size=-1, "
                               "maximum_object_size=67108864";
    try {
      connection_.execute(create + ")");
    } catch (const duck::Error&) {
      // Tried when the full detection fails. With a depth of 1 the reader doesn't work out types
      // inside nested values. The failed CREATE left no table behind, so the name is still free.
      connection_.execute(create + ", maximum_depth=1)");
    }
  }

  // One [name, type] pair per column, in table order, so comparing two results also compares the
  // order of the columns.
  std::vector<std::vector<Json>> describe(const std::string& table) {
    auto lists = connection_.query("SELECT column_name, column_type FROM (DESCRIBE " + q(table) + ")").fetch_lists();
    return lists;
  }

  // There is no ORDER BY: the comparison relies on DuckDB keeping insertion order, which it does
  // by default.
  std::vector<Json> rows_of(const std::string& table) {
    return connection_.query("SELECT * FROM " + q(table)).fetch_objects();
  }

  // The members are destroyed in reverse order: the connection before its database, and the
  // directory last.
  test::TempDir dir_{"vt-row-load"};
  // With automatic installing off, DuckDB doesn't fetch an extension during a test.
  duck::Database database_ = duck::Database::open_in_memory({{"autoinstall_known_extensions", "false"}});
  duck::Connection connection_{database_};
};

// The pointers refer to the elements of rows, so rows must stay alive and unchanged while they are
// used.
std::vector<const Json*> objects_of(const Json& rows) {
  std::vector<const Json*> objects;
  for (const auto& row : rows) objects.push_back(&row);
  return objects;
}

// The cases marked false hold what needs the reader's own judgement: nested values, mixed kinds,
// names DuckDB can't keep apart, columns of nulls, and text the reader might type in a form not
// handled directly. 18446744073709551615 is among them because it fits an unsigned 64-bit number
// but not a BIGINT.
TEST_F(RowLoadTest, GivesTheTypesAndValuesOfTheJsonReaderWhicheverWayTheRowsGoIn) {
  const std::string long_text = "x" + std::string(3'000'000, 'y');
  Json with_nan = Json::array({{{"v", 1.5}}, {{"v", std::nan("")}}, {{"v", -std::numeric_limits<double>::infinity()}}});
  // More rows than one chunk of the database holds, with nulls and missing keys in each.
  Json many = Json::array();
  // DuckDB's chunks hold 2048 rows, so 5000 rows need three.
  for (int i = 0; i < 5000; ++i) {
    Json row = {{"i", i}, {"t", "row " + std::to_string(i)}, {"r", i / 3.0}, {"b", i % 2 == 0}, {"d", "2024-03-0" + std::to_string(i % 9 + 1)}};
    // t is present but null, while r below is missing altogether; both have to load as NULL.
    if (i % 7 == 3) row["t"] = nullptr;
    if (i % 11 == 5) row.erase("r");
    // Rows 0, 2049 and 4098 are hit, which are positions 0, 1 and 2 of the three chunks, so a null
    // is checked at a different place in each.
    if (i % 2049 == 0) row["b"] = nullptr;
    many.push_back(std::move(row));
  }
  // Enough rows to be read in several parts and filled in more than one round of chunks, with
  // what one part alone would type otherwise: a column first seen late, whole numbers turning
  // real, a column of nulls until late, dates turning into plain text, and a last row that
  // spoils it all.
  const auto parts = [](const std::function<void(int, Json&)>& change) {
    Json rows = Json::array();
    for (int i = 0; i < 70000; ++i) {
      Json row = {{"i", i}, {"n", i % 13}, {"d", "2024-05-1" + std::to_string(i % 10)}, {"late", nullptr}};
      // The change runs on the finished default row, so it can add a key or overwrite one, and i
      // tells it where in the rows it is.
      change(i, row);
      rows.push_back(std::move(row));
    }
    return rows;
  };
  // Each change comes late enough that the earlier rows suggest another type: n is whole until 2.5
  // in row 65000, and d looks like a date until "later" in row 69000. The types have to be settled
  // over all rows before any column is filled.
  const Json in_parts = parts([](int i, Json& row) {
    if (i >= 60000) row["new"] = "seen from row 60000";
    if (i == 65000) row["n"] = 2.5;
    if (i >= 50000) row["late"] = i;
    if (i == 69000) row["d"] = "later";
  });
  // "I" and "i" are one column name to DuckDB, but the clash appears just in row 60000, so names
  // must be compared across parts too.
  const Json case_apart = parts([](int i, Json& row) {
    if (i == 60000) row["I"] = 1;
  });
  // Row 69999 is the last. One object there is enough to send the whole set through the reader, so
  // nothing may have been left behind from an attempt to append.
  const Json nested_last = parts([](int i, Json& row) {
    if (i == 69999) row["late"] = Json{{"x", 1}};
  });
  struct Case {
    const char* name;
    Json rows;
    bool appended;  // the rows are plain enough to go in without the reader
  } cases[] = {
      {"rows read in parts", in_parts, true},
      {"names equal but for case in different parts", case_apart, false},
      {"a nested value in the last row of many", nested_last, false},
      {"whole and real numbers", Json::parse(R"([{"a":1},{"a":2.5},{"a":-3}])"), true},
      {"nulls first", Json::parse(R"([{"a":null},{"b":"x"},{"a":null,"b":"y"},{"a":3}])"), true},
      {"keys in first-seen order, missing ones null",
       Json::parse(R"([{"b":1,"a":"hi"},{"a":"yo","c":true},{"c":false,"b":7}])"), true},
      {"true and false", Json::parse(R"([{"f":true},{"f":false},{"f":null}])"), true},
      {"dates in text", Json::parse(R"([{"d":"2024-01-05"},{"d":"2024-02-29"},{"d":null},{"d":"0001-12-31"}])"),
       true},
      {"dates beside other text", Json::parse(R"([{"d":"2024-01-05"},{"d":"soon"}])"), true},
      {"text with digits", Json::parse(R"([{"n":"name 5"},{"n":"2024-01-05"},{"n":"12"}])"), true},
      {"text starting with a hexadecimal letter",
       Json::parse(R"([{"n":"customer 1"},{"n":"Bob Smith"},{"n":"face-1"},{"n":"Dec 5 2024"},{"n":"a"},)"
                   R"({"n":"false"},{"n":"AD 2024"}])"),
       true},
      {"text beyond ASCII", Json::parse(R"([{"t":"Ünïcode ✓"},{"t":"wörd"}])"), true},
      {"very long text", Json::array({{{"t", long_text}}, {{"t", "short"}}}), true},
      {"doubles without a JSON form", with_nan, true},
      {"rows beyond one chunk, nulls in each", many, true},
      {"UTC timestamps in text",
       Json::parse(R"([{"t":"2024-01-1T10:00:00Z"},{"t":"1999-12-31T23:59:59Z"},{"t":null},)"
                   R"({"t":"0001-01-01T00:00:00Z"},{"t":"2024-2-29T00:00:00Z"}])"),
       true},
      {"timestamps beside dates, text and numbers",
       Json::parse(R"([{"t":"2024-01-28T10:00:00Z","d":"2024-01-05","n":"x","r":1.5},)"
                   R"({"t":"1970-01-01T00:00:00Z","d":"2024-12-31","n":"y","r":2}])"),
       true},
      {"a day that does not exist", Json::parse(R"([{"d":"2023-02-29"}])"), false},
      {"timestamps and dates in one column", Json::parse(R"([{"t":"2024-01-01T10:00:00Z"},{"t":"2024-01-01"}])"),
       false},
      {"timestamps with fractions or offsets",
       Json::parse(R"([{"f":"2024-01-01T10:00:00.5Z","o":"2024-01-01T10:00:00+02:00","n":"2024-01-01T10:00:00"}])"),
       false},
      {"timestamps out of range",
       Json::parse(R"([{"h":"2024-01-01T24:00:00Z","s":"2024-01-01T10:00:60Z","d":"2024-02-30T10:00:00Z"}])"), false},
      {"timestamps with a one-digit hour", Json::parse(R"([{"t":"2024-01-01T1:00:00Z"}])"), false},
      {"dates in other forms", Json::parse(R"([{"d":"2024-1-5"},{"d":"01-05-2024"}])"), false},
      {"timestamps and times in text", Json::parse(R"([{"t":"2024-01-05 10:00:00","u":"10:00:00"}])"), false},
      {"special date words", Json::parse(R"([{"d":"epoch"},{"d":"infinity"}])"), false},
      {"text like a UUID", Json::parse(R"([{"u":"abcdefab-abcd-abcd-abcd-abcdefabcdef"}])"), false},
      {"hexadecimal words", Json::parse(R"([{"h":"deadbeef"},{"h":"c0ffee00-0000-0000-0000-000000000000"}])"), false},
      {"text starting with e", Json::parse(R"([{"e":"eagle"},{"e":"epoch"}])"), false},
      {"numbers in text only", Json::parse(R"([{"n":"123"},{"n":"4.5"}])"), false},
      {"nested objects", Json::parse(R"([{"o":{"x":1,"y":"a"}},{"o":{"x":2}}])"), false},
      {"lists", Json::parse(R"([{"l":[1,2]},{"l":[]}])"), false},
      {"numbers and text in one column", Json::parse(R"([{"m":1},{"m":"x"}])"), false},
      {"true and numbers in one column", Json::parse(R"([{"m":true},{"m":1}])"), false},
      {"nothing but nulls", Json::parse(R"([{"z":null,"k":"v"},{"z":null,"k":"w"}])"), false},
      {"names equal but for case", Json::parse(R"([{"a":1},{"A":2}])"), false},
      {"an empty name", Json::parse(R"([{"":1}])"), false},
      {"numbers beyond 64 bits", Json::parse(R"([{"n":18446744073709551615}])"), false},
      {"objects without keys", Json::parse(R"([{},{}])"), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the choice by itself. Both ways should give the same table, so rows that wrongly went
    // to the reader would pass the comparisons below unnoticed.
    EXPECT_EQ(plain_row_columns(objects_of(c.rows)).has_value(), c.appended);
    // The two names are initialized from left to right, so both use the same number and n grows
    // afterwards.
    const std::string loaded = "loaded_" + std::to_string(n), reference = "reference_" + std::to_string(n++);
    load_rows(connection_, loaded, c.rows, dir_.path());
    read_json_reference(reference, c.rows);
    // Types are compared apart from values, since a BIGINT 1 and a UBIGINT 1 could look the same
    // in the rows.
    EXPECT_EQ(describe(loaded), describe(reference));
    EXPECT_EQ(rows_of(loaded), rows_of(reference));
  }
  // The rows files of the reader's way are gone: only the reference's own is left.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"reference.ndjson"});
}

// Both columns hold timestamps, one in the T and Z form and one with a space. The expected types
// are written out here, so this holds whatever the reader does, and the text must come back
// character for character.
TEST_F(RowLoadTest, TimestampsWrittenTwoWaysInTwoColumnsStayTexts) {
  const Json rows = Json::parse(R"([
    {"made": "2024-01-05T10:00:00Z", "sent": "2024-01-05 10:00:00", "n": 1},
    {"made": "2024-02-05T11:00:00Z", "sent": "2024-02-06 12:30:00", "n": 2}])");
  load_rows(connection_, "t", rows, dir_.path());
  EXPECT_EQ(describe("t"), (std::vector<std::vector<Json>>{
                               {"made", "VARCHAR"}, {"sent", "VARCHAR"}, {"n", "BIGINT"}}));
  // Index 1 is the second row loaded, so this also relies on the order being kept.
  EXPECT_EQ(rows_of("t")[1], Json::parse(R"({"made": "2024-02-05T11:00:00Z", "sent": "2024-02-06 12:30:00", "n": 2})"));
}

// Counts days from 1970-01-01. For 2000-03-01, 30 years of 365 days give 10950, the 7 leap days up
// to 1996 make 10957, and January and a 29-day February add 60: 11017. 1900 is divisible by 100
// but not by 400, so it has no February 29. Years run from 0001 to 9999, and month and day need
// two digits.
TEST_F(RowLoadTest, ReadsCalendarDatesOnly) {
  struct Case {
    const char* text;
    // An optional, because -1 is a real result, the day before 1970, and can't stand for failure.
    std::optional<std::int32_t> days;
  } cases[] = {
      {"1970-01-01", 0},           {"1969-12-31", -1},          {"2000-03-01", 11017},
      {"2024-02-29", 19782},       {"0001-01-01", -719162},     {"9999-12-31", 2932896},
      {"2023-02-29", std::nullopt}, {"1900-02-29", std::nullopt}, {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt}, {"0000-01-01", std::nullopt}, {"2024-1-05", std::nullopt},
      {"2024-01-05 ", std::nullopt}, {"2024/01/05", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iso_date_days(c.text), c.days);
  }
}

// Accepts a date, a capital T, a two-digit hour, minute and second, and a capital Z, with nothing
// before or after. Unlike iso_date_days it takes a one-digit month or day, so "2024-1-1T10:00:00Z"
// equals the padded form, but a one-digit hour is refused. So are hour 24, second 60, fractions
// and even a zero offset.
TEST_F(RowLoadTest, ReadsUtcTimestampsOfOneFormOnly) {
  // 24 * 3600 seconds in microseconds. One day already exceeds 32 bits, so the products below need
  // this 64-bit type.
  constexpr std::int64_t kDay = 86'400'000'000;
  // 54 years of 365 days make 19710, and the 13 leap days from 1972 to 2020 make 19723. Ten
  // o'clock adds 36'000'000'000 microseconds, and January 28 adds 27 days.
  constexpr std::int64_t k2024 = 19723 * kDay;  // 2024-01-01
  struct Case {
    const char* text;
    // Negative before 1970: one second earlier is -1'000'000, so the time of day is added to a
    // negative day count (-1 day plus 86399 seconds).
    std::optional<std::int64_t> micros;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01Z", 1'000'000},
      {"1969-12-31T23:59:59Z", -1'000'000},
      {"2024-01-01T10:00:00Z", k2024 + 36'000'000'000},
      {"2024-1-1T10:00:00Z", k2024 + 36'000'000'000},
      {"2024-01-28T23:59:59Z", k2024 + 27 * kDay + 86'399'000'000},
      {"0001-01-01T00:00:00Z", -719162 * kDay},
      {"9999-12-31T23:59:59Z", 2932896 * kDay + 86'399'000'000},
      {"2024-01-01T10:00:00", std::nullopt},
      {"2024-01-01 10:00:00Z", std::nullopt},
      {"2024-01-01t10:00:00z", std::nullopt},
      {"2024-01-01T10:00:00Z ", std::nullopt},
      {" 2024-01-01T10:00:00Z", std::nullopt},
      {"2024-01-01T10:00:00.5Z", std::nullopt},
      {"2024-01-01T10:00:00+00:00", std::nullopt},
      {"2024-01-01T1:00:00Z", std::nullopt},
      {"2024-01-01T10:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T10:60:00Z", std::nullopt},
      {"2024-01-01T10:00:60Z", std::nullopt},
      {"2023-02-29T10:00:00Z", std::nullopt},
      {"2024-00-01T10:00:00Z", std::nullopt},
      {"2024-001-01T10:00:00Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"24-01-01T10:00:00Z", std::nullopt},
      {"10000-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iso_timestamp_micros(c.text), c.micros);
  }
}

}  // namespace
}  // namespace vt::dataprep
