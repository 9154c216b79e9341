/*
 * Builds the SELECT text for filtering, deduplicating and sorting rows. Each builder walks the
 * statement list, collects conditions or keys, and falls back to a plain SELECT when it has
 * gathered none. Filtering is the involved path: the column side is cast if a type is asked for,
 * value_side may supply a right-hand side computed in SQL, the two are brought to a common date
 * type, and condition writes the comparison. Nothing is kept between calls.
 */
#include "dataprep/ops/rows.hpp"

#include <array>
#include <optional>

#include "common/text.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/ops/statement_reading.hpp"

namespace vt::dataprep {

namespace {

// A right-hand side computed in SQL rather than taken from `value`, with its type.
struct ValueSide {
  std::string sql;
  std::string type;
};

// Of texts, only the exact "0" counts as zero; a spelling such as "0.0" goes on to whole_number.
bool is_zero(const Json& amount) {
  return (amount.is_number() && amount.get<double>() == 0) || (amount.is_string() && amount.get<std::string>() == "0");
}

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// "(current_date - INTERVAL 7 day)" for an offset of seven days before today.
std::string offset_date(const Json& statement, std::string base) {
  const Json amount = first_given(statement, {"value_offset_amount"});
  if (amount.is_null() || is_zero(amount)) return base;
  const auto whole = whole_number(amount);
  if (!whole) throw StepError("The date offset must be a number, not " + repr_text(amount) + ".");

  const std::string direction = text::ascii_lower(text_form(first_given(statement, {"value_offset_direction"})));
  // Only the start of the text is tested, so "before today" subtracts. A missing or different
  // direction adds the offset.
  const bool before = starts_with(direction, "before") || starts_with(direction, "ago") ||
                      starts_with(direction, "minus") || starts_with(direction, "-");

  const Json unit_value = first_given(statement, {"value_offset_unit"});
  std::string unit = text::ascii_lower(text::trim(unit_value.is_null() ? std::string("day") : text_form(unit_value)));
  while (!unit.empty() && unit.back() == 's') unit.pop_back();
  // The unit goes into the SQL unquoted, so it must equal one of these words once case, outer
  // spaces and trailing s letters are gone: " Days " becomes "day".
  static const std::array<const char*, 7> units = {"second", "minute", "hour", "day", "week", "month", "year"};
  bool known = false;
  for (const char* u : units) known = known || unit == u;
  if (!known) {
    throw StepError("Unknown date offset unit " + repr_text(unit_value) +
                    ". Use second, minute, hour, day, week, month or year.");
  }
  // A negative amount needs parentheses to read as an interval.
  std::string count = std::to_string(*whole);
  if (*whole < 0) count = std::string("(").append(count).append(")");
  // The sign and the direction combine: -3 with "before" gives (current_date - INTERVAL (-3) day),
  // which is three days ahead.
  return "(" + base + (before ? " - " : " + ") + "INTERVAL " + count + " " + unit + ")";
}

// An empty result tells the caller to compare with the statement's own value. That includes the
// source "column" when no value_column is given.
std::optional<ValueSide> value_side(const Json& statement, const Columns& columns) {
  const std::string source = text_form(first_given(statement, {"value_source"}));
  if (source == "current_date") return ValueSide{offset_date(statement, "current_date"), "DATE"};
  if (source == "current_datetime") return ValueSide{offset_date(statement, "now()"), "TIMESTAMP"};
  if (source == "column" && is_given(statement, "value_column")) {
    const std::string other = text_form(statement["value_column"]);
    return ValueSide{q(other), column_type(columns, other)};
  }
  return std::nullopt;
}

std::string statement_condition(const Json& statement, const std::string& name, const Columns& columns) {
  // A dotted name passes here because it may be a struct path; column_ref then checks its first
  // part.
  if (!has_column(columns, name) && name.find('.') == std::string::npos) {
    throw StepError("There is no column called \"" + name + "\" to filter on.");
  }
  const std::string reference = column_ref(columns, name);
  const std::string own_type = column_type(columns, name);
  const bool typed = is_given(statement, "data_type");
  const std::string type = typed ? duck_type_for(statement["data_type"]) : own_type;

  // A column compared as another type is read as that type; what does not convert is null.
  std::string side = reference;
  std::string side_type = text::ascii_upper(own_type);
  // Both types are compared in upper case, so asking for the type the column already has adds no
  // cast.
  if (typed && text::ascii_upper(type) != side_type) {
    side = "TRY_CAST(" + reference + " AS " + type + ")";
    side_type = type;
  }
  const auto computed = value_side(statement, columns);
  if (computed) {
    const std::string value_type = text::ascii_upper(computed->type);
    // These casts start again from the plain reference and drop any data_type cast made above. A
    // TIMESTAMP column compared with current_date is cut to its date, so a row from 14:00 today
    // still equals today. Types that merely begin with TIMESTAMP, such as the one with a time
    // zone, stay as they are against a TIMESTAMP value.
    if (value_type == "DATE" && side_type != "DATE") {
      side = "TRY_CAST(" + reference + " AS DATE)";
    } else if (value_type == "TIMESTAMP" && !starts_with(side_type, "TIMESTAMP")) {
      side = "TRY_CAST(" + reference + " AS TIMESTAMP)";
    }
  }
  const Json operation = first_given(statement, {"operation"});
  // Read directly because first_given would turn an empty text into null, and condition could no
  // longer tell the two apart.
  const Json value = statement.contains("value") ? statement["value"] : Json(nullptr);
  return condition(side, operation.is_null() ? Json("EQUALS") : operation, value, type,
                   computed ? std::optional<std::string>(computed->sql) : std::nullopt);
}

}  // namespace

std::string where(const std::string& table, const Json& statements, const Columns& columns) {
  std::string conditions;
  std::string joiner;
  for (const auto& statement : statement_list(statements)) {
    const Json name = first_given(statement, {"columnName", "column_name"});
    if (name.is_null()) continue;
    const std::string test = statement_condition(statement, text_form(name), columns);
    // The joiner comes from the previous used statement, so a statement's logical links it to the
    // next one and the last one's has no effect. Conditions a (OR), b (AND), c give "a OR b AND
    // c", which SQL reads as a OR (b AND c).
    conditions += joiner.empty() ? test : " " + joiner + " " + test;
    const std::string logical = text::ascii_upper(text::trim(text_form(first_given(statement, {"logical"}))));
    joiner = logical == "OR" ? "OR" : "AND";
  }
  if (conditions.empty()) return "SELECT * FROM " + q(table);
  return "SELECT * FROM " + q(table) + " WHERE " + conditions;
}

std::string dedupe(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<std::string> keys;
  for (const auto& statement : statement_list(statements)) {
    for (const auto& name : names_of(first_given(statement, {"columnName", "column_name"}))) {
      // Names that are not columns are passed over without an error, struct paths included. If
      // none is left, whole rows are compared.
      if (has_column(columns, name)) keys.push_back(q(name));
    }
  }
  if (keys.empty()) return "SELECT DISTINCT * FROM " + q(table);
  // The window has no ORDER BY, so which row of a key survives is not defined. QUALIFY filters on
  // the row number without adding it to the output.
  return "SELECT * FROM " + q(table) + " QUALIFY row_number() OVER (PARTITION BY " + join_text(keys, ", ") + ") = 1";
}

std::string sort(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<std::string> keys;
  for (const auto& statement : statement_list(statements)) {
    const Json name = first_given(statement, {"columnName", "column_name"});
    if (name.is_null()) continue;
    // A prefix test, so "desc" and "Descending" both match; anything else sorts ascending. Earlier
    // statements take precedence in the ordering.
    const bool descending = starts_with(text::ascii_upper(text_form(first_given(statement, {"orderby"}))), "DESC");
    keys.push_back(column_ref(columns, text_form(name)) + (descending ? " DESC" : " ASC") + " NULLS LAST");
  }
  if (keys.empty()) return "SELECT * FROM " + q(table);
  return "SELECT * FROM " + q(table) + " ORDER BY " + join_text(keys, ", ");
}

}  // namespace vt::dataprep
