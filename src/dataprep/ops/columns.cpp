/*
 * Each transform walks its statement list, turns a statement into a SQL expression over the
 * input's columns, and joins the results into the text of one SELECT. `replace`, `fill` and
 * `clean` collect their expressions in a `Replacements` and leave the final column list to
 * `project`; `select`, `split` and `combine` write the list themselves and fall back to SELECT *
 * when no statement contributes to it. Column types are taken from the `Columns` argument, so no
 * query is needed to build one. Statements without a source column are skipped, except in
 * `select`, where they can make a constant column.
 */
#include "dataprep/ops/columns.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "common/text.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/ops/statement_reading.hpp"

namespace vt::dataprep {

namespace {

// Text functions such as `replace`, `trim` and `split_part` work on text, so a column of another
// type has to be cast first. Null stays null through the cast.
std::string as_text(const std::string& expression) { return "CAST(" + expression + " AS VARCHAR)"; }

// A statement's value, with null and absence both read as the empty text.
Json text_or_empty(const Json& statement, const char* key) {
  return statement.contains(key) && !statement[key].is_null() ? statement[key] : Json("");
}

// The callers pass the source column's own name, or one built from it, as `otherwise`, so an
// output column has a name even when the statement gives none.
std::string named(const Json& statement, const char* key, const std::string& otherwise) {
  const Json name = first_given(statement, {key});
  return name.is_null() ? otherwise : text_form(name);
}

// The replacement of one `replace` statement for a column whose current text is `current`.
std::string replacement_of(const Json& statement, const std::string& current, const Columns& columns) {
  // Three forms are tried in order: another column's value, a constant for the whole value, then a
  // swap of found text. A source of "column" without a `replace_value_column` falls through to the
  // other two.
  const std::string source = text_form(first_given(statement, {"replace_value_source"}));
  std::string replacement;
  if (source == "column" && is_given(statement, "replace_value_column")) {
    const std::string other = q(statement["replace_value_column"]);
    // Rows where the other column is null or empty text keep their current text, so gaps in that
    // column do not wipe values.
    replacement = "CASE WHEN " + other + " IS NOT NULL AND " + as_text(other) + " <> '' THEN " + as_text(other) +
                  " ELSE " + current + " END";
  } else if (!is_given(statement, "find_value")) {
    // Without a `find_value` the constant does not depend on the current text, so it overwrites
    // every value, nulls included.
    replacement = lit(text_or_empty(statement, "value"));
  } else {
    // SQL `replace` gives null for a null text, so null rows stay null in this form, unlike in the
    // constant one above.
    replacement = "replace(" + current + ", " + lit(statement["find_value"]) + ", " +
                  lit(text_or_empty(statement, "value")) + ")";
  }
  const Json condition_column = first_given(statement, {"columnName_2"});
  const Json operation = statement.contains("operation") ? statement["operation"] : Json(nullptr);
  // The replacement applies to every row when there is no condition column or `sql_operator` has
  // nothing for the operation.
  if (condition_column.is_null() || !sql_operator(operation)) return replacement;
  const std::string name = text_form(condition_column);
  const Json value = statement.contains("condition_value") ? statement["condition_value"] : Json(nullptr);
  // The test looks at the input column in its own type, not at `current`, so edits made by earlier
  // statements do not change which rows match.
  const std::string test = condition(column_ref(columns, name), operation, value, column_type(columns, name));
  std::string otherwise = current;
  const Json else_value = first_given(statement, {"else_value"});
  if (!else_value.is_null()) {
    // Text that equals a column name means that column's value; anything else is a constant.
    // Without an `else_value`, rows that fail the test keep their current text.
    otherwise = has_column(columns, text_form(else_value)) ? as_text(q(else_value)) : lit(else_value);
  }
  return "CASE WHEN " + test + " THEN " + replacement + " ELSE " + otherwise + " END";
}

// Chooses the SQL form of the fill by the column's type: a bare number when both the column and
// the value are numeric, a conversion for dates, timestamps and booleans, and a literal for the
// rest.
std::string fill_value(const Json& statement, const std::string& type) {
  const Json value = statement.contains("value") ? statement["value"] : Json(nullptr);
  if (is_numeric_type(type) && is_number(value)) return number_sql(value);
  const std::string kind = text::ascii_upper(type);
  // `rfind` from position 0 is a prefix test, so TIMESTAMP WITH TIME ZONE is taken as well as
  // plain TIMESTAMP.
  if (kind == "DATE" || kind.rfind("TIMESTAMP", 0) == 0 || kind == "BOOLEAN") {
    // TRY_CAST gives null for text that does not convert, so a fill of "abc" for a DATE column
    // leaves the gaps null instead of failing the query.
    return "TRY_CAST(" + lit(value) + " AS " + type + ")";
  }
  return lit(value.is_null() ? Json("") : value);
}

// `word` must already be upper case with underscores for spaces, as `clean` prepares it, because
// the comparisons and the lookup are exact.
std::string clean_expression(const std::string& word, const std::string& text) {
  // Letters and digits of every script are kept (the database's \w and A-Z know ASCII alone),
  // with the marks that some texts write accents as.
  static const std::map<std::string, std::string> patterns = {
      {"REMOVE_SPACES", "regexp_replace(%, '\\s+', '', 'g')"},
      {"SINGLE_SPACES", "trim(regexp_replace(%, '\\s+', ' ', 'g'))"},
      {"NUMBERS_ONLY", "regexp_replace(%, '[^0-9.\\-]', '', 'g')"},
      {"LETTERS_ONLY", "regexp_replace(%, '[^\\pL\\pM ]', '', 'g')"},
      {"REMOVE_PUNCTUATION", "regexp_replace(%, '[^\\pL\\pN\\pM_\\s]', '', 'g')"},
      {"REMOVE_NON_ALPHANUMERIC", "regexp_replace(%, '[^A-Za-z0-9]', '', 'g')"},
  };
  if (word == "TRIM") return "trim(" + text + ")";
  if (word == "LOWER") return "lower(" + text + ")";
  if (word == "UPPER") return "upper(" + text + ")";
  if (word == "TITLE" || word == "CAPITALIZE") return initcap_sql(text);
  const auto it = patterns.find(word);
  if (it == patterns.end()) throw StepError("Unknown clean operation " + repr_text(Json(word)) + ".");
  std::string sql = it->second;
  // Each pattern holds a single %, which marks the place of the text. Replacing by position, once,
  // leaves a % inside `text` (from a column name, say) as it is.
  sql.replace(sql.find('%'), 1, text);
  return sql;
}

}  // namespace

// For "o'neil 2ND" the runs are o, ', neil, a space and 2ND; each gets its first character
// upper-cased and the rest lower-cased, giving "O'Neil 2nd". SQL positions start at 1, so [1] is
// the first character and [2:] the rest. `text` is written into the result twice and must be a
// complete expression.
std::string initcap_sql(const std::string& text) {
  // Runs of letters and digits alternate with runs of anything else, so joining the changed runs
  // gives the whole text back.
  return "CASE WHEN " + text + " = '' THEN '' ELSE array_to_string(list_transform(regexp_extract_all(" + text +
         ", '[\\pL\\pN]+|[^\\pL\\pN]+'), lambda __vt_run: upper(__vt_run[1]) || lower(__vt_run[2:])), '') END";
}

std::string select(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<std::string> parts;
  for (const auto& statement : statement_list(statements)) {
    const Json column = first_given(statement, {"column_name", "columnName"});
    const Json output = first_given(statement, {"renamed_name", "new_column_name"});
    // A statement without a source column makes a constant and needs an output name, so one that
    // has neither is skipped. A missing `custom_value` becomes the empty text.
    if (column.is_null()) {
      if (output.is_null()) continue;
      const Json constant = statement.contains("custom_value") ? statement["custom_value"] : Json("");
      parts.push_back(lit(constant) + " AS " + q(output));
      continue;
    }
    std::string name = text_form(column);
    const std::string out = output.is_null() ? name : text_form(output);
    // An earlier edit may already have given the column its new name.
    if (!has_column(columns, name) && has_column(columns, out)) name = out;
    // When only the new name exists, it is selected under itself: for a statement renaming a to b
    // over a table that has just b, this gives b AS b.
    parts.push_back(column_ref(columns, name) + " AS " + q(out));
  }
  if (parts.empty()) return "SELECT * FROM " + q(table);
  return "SELECT " + join_text(parts, ", ") + " FROM " + q(table);
}

std::string replace(const std::string& table, const Json& statements, const Columns& columns) {
  Replacements replacements;
  for (const auto& statement : statement_list(statements)) {
    const Json column = first_given(statement, {"columnName_1", "columnName"});
    if (column.is_null()) continue;
    const std::string name = text_form(column);
    if (!has_column(columns, name)) throw StepError("There is no column called \"" + name + "\" to replace in.");
    const Replacement* earlier = find_replacement(replacements, name);
    // Statements on the same column chain: the second wraps the expression of the first. Replacing
    // "a" by "b" and then "b" by "c" nests the two calls, so "a" ends as "c"; swapping the
    // statements would end at "b".
    const std::string current = earlier != nullptr ? earlier->expression : as_text(q(name));
    set_replacement(replacements, name, replacement_of(statement, current, columns),
                    named(statement, "new_column_name", name));
  }
  return project(table, columns, replacements);
}

std::string split(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<std::string> kept;
  // `kept` starts with the input columns in order and can only shrink, while `added` grows by two
  // per statement; the result is `kept` followed by `added`.
  for (const auto& column : columns) kept.push_back(column.first);
  std::vector<std::string> added;
  for (const auto& statement : statement_list(statements)) {
    const Json column = first_given(statement, {"columnName", "column_name"});
    if (column.is_null()) continue;
    const std::string name = text_form(column);
    const std::string reference = column_ref(columns, name);
    // Only a missing or null delimiter becomes a comma; other values are used as given.
    const Json delimiter = statement.contains("value") && !statement["value"].is_null() ? statement["value"] : Json(",");
    // With "-" as the delimiter, "x-y-z" in column code gives code_1 = x and code_2 = y, and z is
    // left out. `split_part` gives empty text for a part that is not there, and `coalesce` does
    // the same for a null source.
    for (int part = 1; part <= 2; ++part) {
      // The suffix ends both the key that is read (`new_column_name_1`) and the default output
      // name. Building it from a single digit works because `part` stops at 2.
      const std::string suffix = std::string("_").append(1, static_cast<char>('0' + part));
      added.push_back("coalesce(split_part(" + as_text(reference) + ", " + lit(delimiter) + ", " +
                      std::to_string(part) + "), '') AS " + q(named(statement, ("new_column_name" + suffix).c_str(),
                                                                     name + suffix)));
    }
    // TRUE, DROP or 1 under `case`, in any letter case, leaves the source column out of the
    // result. The new columns can still read it, since it remains in the input table.
    const std::string drop = text::ascii_upper(text_form(statement.contains("case") ? statement["case"] : Json(nullptr)));
    if (drop == "TRUE" || drop == "DROP" || drop == "1") kept.erase(std::remove(kept.begin(), kept.end(), name), kept.end());
  }
  if (added.empty()) return "SELECT * FROM " + q(table);
  std::vector<std::string> parts;
  for (const auto& name : kept) parts.push_back(q(name));
  parts.insert(parts.end(), added.begin(), added.end());
  return "SELECT " + join_text(parts, ", ") + " FROM " + q(table);
}

std::string fill(const std::string& table, const Json& statements, const Columns& columns) {
  Replacements replacements;
  for (const auto& statement : statement_list(statements)) {
    const Json column = first_given(statement, {"columnName", "column_name"});
    // A column that the input lacks is skipped here and in `clean`, while `replace` throws for it.
    if (column.is_null() || !has_column(columns, text_form(column))) continue;
    const std::string name = text_form(column);
    const std::string type = column_type(columns, name);
    const std::string value = fill_value(statement, type);
    const std::string c = q(name);
    // Empty text counts as a gap only in VARCHAR columns, and only while `empty_too` is on, which
    // is its default; elsewhere `coalesce` fills nulls alone. The expression starts from the
    // stored column, not from an earlier statement's result as in `replace`.
    const std::string expression =
        text::ascii_upper(type) == "VARCHAR" && flag_of(statement, "empty_too", true)
            ? "CASE WHEN " + c + " IS NULL OR " + c + " = '' THEN " + value + " ELSE " + c + " END"
            : "coalesce(" + c + ", " + value + ")";
    set_replacement(replacements, name, expression, named(statement, "new_column_name", name));
  }
  return project(table, columns, replacements);
}

std::string clean(const std::string& table, const Json& statements, const Columns& columns) {
  Replacements replacements;
  for (const auto& statement : statement_list(statements)) {
    const Json column = first_given(statement, {"columnName", "column_name"});
    if (column.is_null() || !has_column(columns, text_form(column))) continue;
    const std::string name = text_form(column);
    const Json operation = first_given(statement, {"operation"});
    // A missing operation means TRIM. Upper-casing and the underscores let a label such as "remove
    // spaces" match REMOVE_SPACES.
    std::string word = text::ascii_upper(operation.is_null() ? std::string("TRIM") : text_form(operation));
    std::replace(word.begin(), word.end(), ' ', '_');
    set_replacement(replacements, name, clean_expression(word, as_text(q(name))),
                    named(statement, "new_column_name", name));
  }
  return project(table, columns, replacements);
}

std::string combine(const std::string& table, const Json& statements, const Columns& columns) {
  std::vector<std::string> added;
  for (const auto& statement : statement_list(statements)) {
    const Json first = first_given(statement, {"columnName_1"});
    const Json second = first_given(statement, {"columnName_2"});
    if (first.is_null() || second.is_null()) continue;
    const std::string a = text_form(first);
    const std::string b = text_form(second);
    // `concat_ws` skips null arguments together with their delimiter: with "-", the values a and
    // null give "a", not "a-". An empty text is not skipped and would give "a-". Without a `value`
    // the two texts are joined directly.
    added.push_back("concat_ws(" + lit(text_or_empty(statement, "value")) + ", " + as_text(column_ref(columns, a)) +
                    ", " + as_text(column_ref(columns, b)) + ") AS " + q(named(statement, "new_column_name", a + "_" + b)));
  }
  if (added.empty()) return "SELECT * FROM " + q(table);
  return "SELECT *, " + join_text(added, ", ") + " FROM " + q(table);
}

}  // namespace vt::dataprep
