/*
 * Builds the DuckDB SQL for type conversions and runs none of it. planned_casts reduces the
 * statements to one conversion per column, and both cast, which builds the projection, and
 * cast_failures, which builds the counts, start from that plan, so a failure is judged by the same
 * expression that converts the value. The expressions rest on TRY_CAST, which gives null for a
 * value that does not convert instead of stopping the query.
 */
#include "dataprep/ops/cast.hpp"

#include <array>

#include "common/text.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/ops/statement_reading.hpp"

namespace vt::dataprep {

namespace {

// Names are compared exactly, so the type must be in upper case; cast_expression sees to that
// before it calls integer_expression.
bool is_integer_type(const std::string& type) {
  static const std::array<const char*, 10> integers = {"TINYINT",  "SMALLINT",  "INTEGER",  "BIGINT",  "HUGEINT",
                                                       "UTINYINT", "USMALLINT", "UINTEGER", "UBIGINT", "UHUGEINT"};
  for (const char* name : integers) {
    if (type == name) return true;
  }
  return false;
}

// Text without thousands separators and white space.
std::string bare_number(const std::string& column) { return "regexp_replace(" + column + ", '[,\\s]', '', 'g')"; }

// Whole numbers, exact: integer text and integer columns convert without passing through a
// double; other values lose their fraction toward zero. Out of range gives null.
std::string integer_expression(const std::string& column, const std::string& from) {
  if (is_integer_type(from)) return "TRY_CAST(" + column + " AS BIGINT)";
  if (from == "VARCHAR") {
    const std::string text = bare_number(column);
    // '1,234' becomes '1234' and converts directly, which keeps long numbers exact where a double
    // would round them. '-12.9' fails the digit test and goes through a double to -12, and 'abc'
    // gives null at the inner TRY_CAST.
    return "CASE WHEN regexp_full_match(" + text + ", '[+-]?[0-9]+') THEN TRY_CAST(" + text +
           " AS BIGINT) ELSE TRY_CAST(trunc(TRY_CAST(" + text + " AS DOUBLE)) AS BIGINT) END";
  }
  // trunc comes first because DuckDB rounds when it casts a fraction to an integer: 2.7 would
  // become 3 instead of 2.
  if (is_numeric_type(from)) return "TRY_CAST(trunc(" + column + ") AS BIGINT)";
  return "TRY_CAST(trunc(TRY_CAST(" + column + " AS DOUBLE)) AS BIGINT)";
}

// `column` is the input column and `name` the output column, which differ when the statement
// renames it; `expression` is the converting SQL and `type` its target.
struct PlannedCast {
  std::string column;
  std::string expression;
  std::string name;
  std::string type;
};

// The conversions a cast applies, one per column (a later statement for a column replaces the
// earlier one), in the order the columns were first named.
std::vector<PlannedCast> planned_casts(const Json& statements, const Columns& columns) {
  std::vector<PlannedCast> planned;
  for (const auto& statement : statement_list(statements)) {
    const Json column = first_given(statement, {"columnName", "column_name"});
    // A statement that names no column, or one the table does not have, is skipped without an
    // error.
    if (column.is_null() || !has_column(columns, text_form(column))) continue;
    const std::string name = text_form(column);
    const std::string target = duck_type_for(statement.contains("data_type") ? statement["data_type"] : Json(nullptr));
    const Json output = first_given(statement, {"new_column_name"});
    PlannedCast next{name, cast_expression(q(name), column_type(columns, name), target),
                     output.is_null() ? name : text_form(output), target};
    bool replaced = false;
    for (auto& earlier : planned) {
      if (earlier.column == name) {
        // Overwriting in place keeps the first position: statements for a, b and a again give a
        // plan of a, with the third statement's conversion, then b.
        earlier = next;
        replaced = true;
      }
    }
    if (!replaced) planned.push_back(std::move(next));
  }
  return planned;
}

}  // namespace

// `column` is put into the SQL as it stands, so the caller quotes it first. It may appear several
// times in the result.
std::string cast_expression(const std::string& column, const std::string& from, const std::string& target) {
  const std::string type = text::ascii_upper(from);
  if (target == "DATE") {
    // The direct cast is tried first, then the formats in their order. '03/04/2024' is therefore
    // read as 4 March, while '25/12/2024' has no month 25 and falls to the day-first format.
    return "coalesce(TRY_CAST(" + column + " AS DATE), TRY_CAST(TRY_STRPTIME(CAST(" + column +
           " AS VARCHAR), ['%m/%d/%Y', '%d/%m/%Y', '%Y%m%d', '%Y-%m-%dT%H:%M:%S']) AS DATE))";
  }
  if (target == "TIMESTAMP") return "TRY_CAST(" + column + " AS TIMESTAMP)";
  if (target == "BOOLEAN") {
    const std::string text = "lower(CAST(" + column + " AS VARCHAR))";
    // The words are compared with the lower-cased text form, so 'Yes' and the integer 1 both
    // match. What matches none, such as the integer 2, is left to TRY_CAST, which makes it true.
    return "CASE WHEN " + text + " IN ('true','1','yes','y','t') THEN TRUE WHEN " + text +
           " IN ('false','0','no','n','f') THEN FALSE ELSE TRY_CAST(" + column + " AS BOOLEAN) END";
  }
  if (target == "BIGINT") return integer_expression(column, type);
  if (target == "DOUBLE") {
    // A number beyond a double's range becomes an infinity, which no preview, JSON or workbook
    // can show: such a value did not convert, and counts as one.
    const std::string number =
        "TRY_CAST(" + (type == "VARCHAR" ? bare_number(column) : column) + " AS DOUBLE)";
    // There is no ELSE, so an infinity and a value that was already null both come out as null.
    return "CASE WHEN isfinite(" + number + ") THEN " + number + " END";
  }
  return "TRY_CAST(" + column + " AS " + target + ")";
}

std::string cast(const std::string& table, const Json& statements, const Columns& columns) {
  Replacements replacements;
  for (const auto& planned : planned_casts(statements, columns)) {
    set_replacement(replacements, planned.column, planned.expression, planned.name);
  }
  return project(table, columns, replacements);
}

std::vector<CastCheck> cast_failures(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<CastCheck> checks;
  for (const auto& planned : planned_casts(statements, columns)) {
    const std::string c = q(planned.column);
    // A null or an empty text had nothing to convert and is not a failure: '12', 'abc' and null
    // cast to BIGINT count as 1.
    const std::string given = c + " IS NOT NULL AND CAST(" + c + " AS VARCHAR) <> ''";
    const std::string failed = given + " AND " + planned.expression + " IS NULL";
    // The parentheses let cast_report join several conditions with OR. Filling both `given` and
    // the conversion lets count_failures count these checks in one scan instead of running each
    // count_sql.
    checks.push_back({planned.column, "SELECT count(*) FROM " + q(table) + " WHERE " + failed, "(" + failed + ")",
                      planned.type, given, planned.expression});
  }
  return checks;
}

}  // namespace vt::dataprep
