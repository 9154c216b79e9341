/*
 * Builds the SELECT for grouping and for window functions. `group` reads one statement, collects
 * the key columns and a list of aggregates from up to two places in it, and sends each aggregate
 * through `aggregate_sql`, which checks the function word and its column. `window` also reads one
 * statement but keeps every row, adding a single column computed OVER a partition and an order.
 * The two share the rule that sums and averages of columns that are not numeric go through a
 * conversion to DOUBLE.
 */
#include "dataprep/ops/group.hpp"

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

// Maps the accepted words to one spelling per function, which `aggregate_sql` compares against.
// "count distinct" is not a callable name; it is written out there as count(DISTINCT ...).
const std::map<std::string, std::string>& aggregate_functions() {
  static const std::map<std::string, std::string> functions = {
      {"SUM", "sum"},       {"AVG", "avg"},
      {"AVERAGE", "avg"},   {"MEAN", "avg"},
      {"MIN", "min"},       {"MAX", "max"},
      {"COUNT", "count"},   {"COUNT DISTINCT", "count distinct"},
      {"COUNT_DISTINCT", "count distinct"},
      {"FIRST", "first"},   {"LAST", "last"},
      {"STRING_AGG", "string_agg"},
      {"COLLECT", "string_agg"},
      {"MEDIAN", "median"}, {"STDDEV", "stddev"},
  };
  return functions;
}

// Lets numbers stored as text be added up. A value that does not convert becomes null, which these
// aggregates leave out, so one bad cell does not fail the query.
std::string as_double_unless_numeric(const std::string& reference, const std::string& type) {
  return is_numeric_type(type) ? reference : "TRY_CAST(" + reference + " AS DOUBLE)";
}

// The statement `group` reads: the value itself when it is one object, else the first element
// of a list.
Json group_statement(const Json& value) {
  // An empty list is passed on as it is; not being an object, it then becomes an empty statement,
  // which `group` rejects for having neither keys nor aggregates.
  const Json& statement = value.is_array() && !value.empty() ? value.front() : value;
  return statement.is_object() ? statement : Json::object();
}

struct Aggregate {
  std::string sql;
  std::string name;
};

Aggregate aggregate_of(const Json& word, const Json& column, const Json& name, const Columns& columns) {
  std::string output;
  if (!name.is_null()) {
    output = text_form(name);
  } else {
    // The default name joins the word and the column: SUM over price gives sum_price, and no word
    // with no column gives count_all.
    output = text::ascii_lower(text::trim(word.is_null() ? std::string("COUNT") : text_form(word))) + "_" +
             (column.is_null() ? std::string("all") : text_form(column));
  }
  return {aggregate_sql(word, column, columns), output};
}

}  // namespace

std::string aggregate_sql(const Json& word, const Json& column, const Columns& columns) {
  const std::string name = text::ascii_upper(text::trim(word.is_null() ? std::string("COUNT") : text_form(word)));
  const auto it = aggregate_functions().find(name);
  if (it == aggregate_functions().end()) {
    throw StepError("Unknown aggregate " + repr_text(Json(name)) +
                    ". Use sum, avg, min, max, count, count distinct, first, last, median.");
  }
  const std::string& function = it->second;
  const std::string column_name = text_form(column);
  // Counting without a column, or with "*", counts rows, while counting a column leaves its nulls
  // out. "count distinct" is a different spelling and does not pass here, so it needs a column.
  if (function == "count" && (column_name.empty() || column_name == "*")) return "count(*)";
  if (column_name.empty()) throw StepError(title_text(name) + " needs a column.");
  std::string reference = column_ref(columns, column_name);
  // Only these four need numbers. Functions such as min, max and first work on the column as
  // stored, so text is compared as text.
  if (function == "sum" || function == "avg" || function == "median" || function == "stddev") {
    reference = as_double_unless_numeric(reference, column_type(columns, column_name));
  }
  if (function == "count distinct") return "count(DISTINCT " + reference + ")";
  if (function == "string_agg") return "string_agg(CAST(" + reference + " AS VARCHAR), ', ')";
  return function + "(" + reference + ")";
}

std::string group(const std::string& table, const Json& value, const Columns& columns) {
  const Json statement = group_statement(value);
  std::vector<std::string> keys;
  for (const auto& name : names_of(first_given(statement, {"columnName", "group_by"}))) {
    keys.push_back(column_ref(columns, name));
  }
  // The statement's own `operation` comes first, followed by those from the list, and the output
  // columns keep that order.
  std::vector<Aggregate> aggregates;
  if (is_given(statement, "operation")) {
    aggregates.push_back(aggregate_of(statement["operation"], first_given(statement, {"value"}),
                                      first_given(statement, {"new_column_name"}), columns));
  }
  // `group_expressions` when it lists something, else `aggregates`.
  Json more = statement.contains("group_expressions") ? statement["group_expressions"] : Json(nullptr);
  // An empty or missing `group_expressions` gives way to `aggregates`; the two lists are not
  // merged.
  if (statement_list(more).empty()) more = statement.contains("aggregates") ? statement["aggregates"] : Json(nullptr);
  for (const auto& item : statement_list(more)) {
    aggregates.push_back(aggregate_of(first_given(item, {"operation"}), first_given(item, {"value", "column", "columnName"}),
                                      first_given(item, {"new_column_name"}), columns));
  }
  // Either part alone is enough: keys without aggregates give each distinct combination once, and
  // aggregates without keys give a single row for the whole table.
  if (keys.empty() && aggregates.empty()) throw StepError("Pick at least one column to group by, or an aggregate.");

  std::vector<std::string> parts = keys;
  for (const auto& aggregate : aggregates) parts.push_back(aggregate.sql + " AS " + q(aggregate.name));
  std::string query = "SELECT " + join_text(parts, ", ") + " FROM " + q(table);
  if (!keys.empty()) {
    // The keys lead the select list: ordering by their positions orders by the key expressions
    // even when an aggregate's output name is a key's name, which ORDER BY would take first.
    std::vector<std::string> positions;
    // Positions count from 1: with the keys region and year the query ends in GROUP BY region,
    // year ORDER BY 1, 2.
    for (std::size_t i = 1; i <= keys.size(); ++i) positions.push_back(std::to_string(i));
    query += " GROUP BY " + join_text(keys, ", ") + " ORDER BY " + join_text(positions, ", ");
  }
  return query;
}

std::string window(const std::string& table, const Json& statements, const Columns& columns) {
  const Json statement = first_statement(statements);
  const Json given_word = first_given(statement, {"operation"});
  std::string word = text::ascii_upper(given_word.is_null() ? std::string("ROW_NUMBER") : text_form(given_word));
  // Makes "dense rank" match DENSE_RANK below. The default output name comes from the same word in
  // lower case, so it has underscores as well.
  std::replace(word.begin(), word.end(), ' ', '_');

  std::vector<std::string> partition;
  for (const auto& name : names_of(first_given(statement, {"columnName"}))) partition.push_back(column_ref(columns, name));
  const Json order = first_given(statement, {"columnName_2", "order_by"});
  // `orderby` holds the direction, while `order_by` in the line above is a column. Any text
  // starting with DESC, in any letter case, sorts downwards; the rest, and a missing value, sort
  // upwards.
  const bool descending = text::ascii_upper(text_form(first_given(statement, {"orderby"}))).rfind("DESC", 0) == 0;
  // Stays empty without a partition or an order, which gives OVER (), a window over the whole
  // table.
  std::string spec;
  if (!partition.empty()) spec = "PARTITION BY " + join_text(partition, ", ");
  if (!order.is_null()) {
    if (!spec.empty()) spec += " ";
    spec += "ORDER BY " + column_ref(columns, text_form(order)) + (descending ? " DESC" : " ASC");
  }
  const Json output = first_given(statement, {"new_column_name"});
  const std::string name = output.is_null() ? text::ascii_lower(word) : text_form(output);

  const Json value = first_given(statement, {"value"});
  std::string function;
  if (word == "ROW_NUMBER" || word == "RANK" || word == "DENSE_RANK" || word == "PERCENT_RANK") {
    function = text::ascii_lower(word) + "()";
  } else if (word == "NTILE") {
    const auto buckets = whole_number(first_given(statement, {"buckets"}));
    // Missing, unreadable or zero buckets become 4, that is, quartiles.
    function = "ntile(" + std::to_string(buckets && *buckets != 0 ? *buckets : 4) + ")";
  } else if (word == "LAG" || word == "LEAD") {
    if (value.is_null()) throw StepError(title_text(word) + " needs a column to look at.");
    function = text::ascii_lower(word) + "(" + column_ref(columns, text_form(value)) + ")";
  } else if (word == "SUM" || word == "RUNNING_TOTAL" || word == "CUMSUM" || word == "AVG" || word == "MIN" ||
             word == "MAX" || word == "COUNT") {
    // COUNT alone may go without a column; its argument then stays "*" and it counts the rows of
    // the window.
    if (value.is_null() && word != "COUNT") throw StepError(title_text(word) + " needs a column.");
    // RUNNING_TOTAL and CUMSUM are the same function as SUM. What makes a total run is the order,
    // not the word: without one, each row gets the total of its whole partition.
    const std::string aggregate = word == "RUNNING_TOTAL" || word == "CUMSUM" ? "sum" : text::ascii_lower(word);
    std::string argument = "*";
    if (!value.is_null()) {
      const std::string column = text_form(value);
      argument = column_ref(columns, column);
      if (aggregate == "sum" || aggregate == "avg") argument = as_double_unless_numeric(argument, column_type(columns, column));
    }
    function = aggregate + "(" + argument + ")";
    // With an order, the aggregate runs from the partition's first row to the current one.
    if (!order.is_null()) spec += " ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW";
  } else {
    throw StepError("Unknown window operation " + repr_text(Json(word)) + ".");
  }
  return "SELECT *, " + function + " OVER (" + spec + ") AS " + q(name) + " FROM " + q(table);
}

}  // namespace vt::dataprep
