/*
 * Adds computed columns to a table by turning each statement into one SQL expression. `regex`
 * compiles the pattern first, picks the capture group and appends an extract after all existing
 * columns. `custom` gets a value from `custom_value`, lets `conditioned` wrap it in a CASE, and
 * puts the results after the columns whose names are not reused. An expression typed by the user
 * is parsed on its own and again as part of the finished query.
 */
#include "dataprep/ops/derive.hpp"

#include <re2/re2.h>

#include <vector>

#include "common/text.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/sql_parser.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/ops/statement_reading.hpp"

namespace vt::dataprep {

namespace {

// True when `sql` is exactly one SELECT statement, as the parser alone reads it.
bool is_one_select(const std::string& sql) { return statement_count(sql) == 1 && parses_as_select(sql); }

// Serves for a single expression behind SELECT as well as for the whole query, so both are held to
// the same rule of exactly one SELECT.
void check_expression(const std::string& sql) {
  if (!is_one_select(sql)) {
    throw StepError("The expression for the new column must be one SQL expression, not more statements.");
  }
}

// Group 1 when the pattern holds "(" and no "(?:", else the whole match; also the whole match
// when the pattern has no group 1 to give (its parentheses are all escaped, like \(\d+\)).
long long default_group(const std::string& pattern, const RE2& compiled) {
  // With (\d+)-x the result is the digits alone. A pattern that also holds "(?:" gives the whole
  // match: (?:no )(\d+) on "no 12" gives "no 12" unless the statement asks for group 1.
  const bool names_a_group = pattern.find('(') != std::string::npos && pattern.find("(?:") == std::string::npos;
  return names_a_group && compiled.NumberOfCapturingGroups() >= 1 ? 1 : 0;
}

// `none` is put into the SQL as it stands, so it must be SQL text such as NULL, 0 or current_date,
// not a user's value.
std::string reference_or(const Json& statement, const char* key, const Columns& columns, const std::string& none) {
  const Json name = first_given(statement, {key});
  return name.is_null() ? none : column_ref(columns, text_form(name));
}

// `user_sql` is set to true for an expression and is otherwise left alone, so after several
// statements it tells whether at least one of them brought its own SQL.
std::string custom_value(const Json& statement, const Columns& columns, bool& user_sql) {
  const Json given_source = first_given(statement, {"value_source"});
  const std::string source = given_source.is_null() ? "manual" : text_form(given_source);
  if (source == "expression") {
    const std::string expression = text::trim(text_form(first_given(statement, {"expression", "value"})));
    if (expression.empty()) throw StepError("Type the expression for the new column.");
    // The parser reads statements, not bare expressions, so SELECT is put in front for the check;
    // the expression itself is returned without it.
    check_expression("SELECT " + expression);
    user_sql = true;
    return expression;
  }
  if (source == "current_date") return "strftime(current_date, '%Y-%m-%d')";
  if (source == "current_datetime") return "strftime(now(), '%Y-%m-%dT%H:%M:%SZ')";
  if (source == "unique_id") return "CAST(uuid() AS VARCHAR)";
  if (source == "date_diff_days") {
    // `abs` makes the order of the two dates irrelevant: three days apart gives 3 either way
    // round. A missing end column means today, while a missing start column or a value that is not
    // a date gives null.
    return "abs(date_diff('day', TRY_CAST(" + reference_or(statement, "date_start_column", columns, "NULL") +
           " AS DATE), TRY_CAST(" + reference_or(statement, "date_end_column", columns, "current_date") + " AS DATE)))";
  }
  if (source == "date_sub_days") {
    // The days are subtracted, so 7 goes back a week and -7 goes forward one. Without a days
    // column the base date is unchanged, and `strftime` makes the result text.
    return "strftime(TRY_CAST(" + reference_or(statement, "date_base_column", columns, "NULL") + " AS DATE) - TRY_CAST(" +
           reference_or(statement, "date_days_column", columns, "0") + " AS INTEGER) * INTERVAL 1 DAY, '%Y-%m-%d')";
  }
  // A source of "column" without a `value_column` ends up as a constant below, as does a source
  // that no branch knows.
  if (source == "column" && is_given(statement, "value_column")) {
    return column_ref(columns, text_form(statement["value_column"]));
  }
  const Json value = first_given(statement, {"value"});
  // A number stays a bare SQL number only when the statement also sets `numeric`; otherwise it
  // goes through `lit` like other constants.
  if (is_number(value) && flag_of(statement, "numeric", false)) return number_sql(value);
  return lit(value.is_null() ? Json("") : value);
}

// The value where the statement's condition fails; the then side where it holds.
std::string conditioned(const Json& statement, const std::string& value, const Columns& columns) {
  const Json column = first_given(statement, {"columnName"});
  const Json operation = statement.contains("operation") ? statement["operation"] : Json(nullptr);
  // Without a column to test or a usable operation, the value stands for every row and
  // `then_value` is not read.
  if (column.is_null() || !sql_operator(operation)) return value;
  const std::string name = text_form(column);
  const Json compared = statement.contains("condition_value") && !statement["condition_value"].is_null()
                            ? statement["condition_value"]
                            : Json("");
  const std::string test = condition(column_ref(columns, name), operation, compared, column_type(columns, name));
  const Json then_value = statement.contains("then_value") && !statement["then_value"].is_null()
                              ? statement["then_value"]
                              : Json("");
  // A `then_value` that equals a column name means that column's value. A missing or null one was
  // turned into the empty text above.
  const std::string then_side = has_column(columns, text_form(then_value)) ? q(then_value) : lit(then_value);
  return "CASE WHEN " + test + " THEN " + then_side + " ELSE " + value + " END";
}

}  // namespace

std::string regex(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<std::string> extracts;
  for (const auto& statement : statement_list(statements)) {
    const Json column = first_given(statement, {"columnName", "column_name"});
    if (column.is_null() || !has_column(columns, text_form(column))) continue;
    const std::string name = text_form(column);
    const std::string pattern =
        statement.contains("value") && !statement["value"].is_null() ? text_form(statement["value"]) : "";
    // The same library and dialect as the database's own regular-expression functions.
    const RE2 compiled(pattern, RE2::Quiet);
    // Compiling here reports a bad pattern as the step's own error before the database sees it.
    // RE2::Quiet keeps the library from logging the failure as well.
    if (!compiled.ok()) throw StepError("That pattern is not valid: " + compiled.error());
    const auto asked = statement.contains("group") ? whole_number(statement["group"]) : std::nullopt;
    // A group of 0 counts as not given, so `default_group` decides in that case too.
    const long long group = asked && *asked != 0 ? *asked : default_group(pattern, compiled);
    const Json output = first_given(statement, {"new_column_name"});
    extracts.push_back("regexp_extract(CAST(" + q(name) + " AS VARCHAR), " + lit(pattern) + ", " +
                       std::to_string(group) + ") AS " + q(output.is_null() ? name + "_extract" : text_form(output)));
  }
  if (extracts.empty()) return "SELECT * FROM " + q(table);
  return "SELECT *, " + join_text(extracts, ", ") + " FROM " + q(table);
}

std::string custom(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<std::string> names;
  std::vector<std::string> added;
  // Shared by all statements, so one user expression among them is enough to have the finished
  // query checked.
  bool user_sql = false;
  for (const auto& statement : statement_list(statements)) {
    const Json name = first_given(statement, {"new_column_name"});
    // Unlike `regex`, which falls back to the source name with "_extract", there is no source
    // column here to build a name from.
    if (name.is_null()) throw StepError("Give the new column a name.");
    const std::string value = conditioned(statement, custom_value(statement, columns, user_sql), columns);
    names.push_back(text_form(name));
    added.push_back(value + " AS " + q(name));
  }
  if (added.empty()) return "SELECT * FROM " + q(table);
  std::vector<std::string> parts;
  for (const auto& column : columns) {
    bool renamed = false;
    // Reusing a name replaces the old column and moves it to the end: over columns a and b, a
    // statement naming a gives b and then the new a. Its expression can still read the old a,
    // which is only left out of the output.
    for (const auto& name : names) renamed = renamed || name == column.first;
    if (!renamed) parts.push_back(q(column.first));
  }
  parts.insert(parts.end(), added.begin(), added.end());
  const std::string query = "SELECT " + join_text(parts, ", ") + " FROM " + q(table);
  // Each expression parses alone; together they must still make the one query (a comment that
  // one opens must not let the next run statements of its own).
  if (user_sql) check_expression(query);
  return query;
}

}  // namespace vt::dataprep
