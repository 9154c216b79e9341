/*
 * Turns the first statement of an operations entry into the text of one PIVOT or UNPIVOT query.
 * The operation word picks the branch: UNPIVOT goes to the helper that casts and stacks columns,
 * anything else gathers the spread column, an aggregate from aggregate_sql and optional group
 * keys. Input columns are resolved through column_ref, so an unknown one raises StepError before
 * any SQL is returned.
 */
#include "dataprep/ops/reshape.hpp"

#include <vector>

#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/ops/group.hpp"
#include "dataprep/ops/statement_reading.hpp"

namespace vt::dataprep {

namespace {

std::string named(const Json& statement, const char* key, const std::string& otherwise) {
  const Json name = first_given(statement, {key});
  return name.is_null() ? otherwise : text_form(name);
}

// Columns into rows; every unpivoted column is made text first so that columns of different
// types share the value column.
std::string unpivot(const std::string& table, const Json& statement, const Columns& columns) {
  const auto names = names_of(first_given(statement, {"columnName"}));
  if (names.empty()) throw StepError("Pick the columns to turn into rows.");
  std::vector<std::string> references;
  std::vector<std::string> as_text;
  for (const auto& name : names) {
    references.push_back(column_ref(columns, name));
    // The alias keeps the column's own name, as REPLACE needs: column a becomes CAST("a" AS
    // VARCHAR) AS "a".
    as_text.push_back("CAST(" + references.back() + " AS VARCHAR) AS " + q(name));
  }
  return "UNPIVOT (SELECT * REPLACE (" + join_text(as_text, ", ") + ") FROM " + q(table) + ") ON " +
         join_text(references, ", ") + " INTO NAME " + q(named(statement, "new_column_name", "attribute")) + " VALUE " +
         q(named(statement, "new_column_name_1", "value"));
}

}  // namespace

std::string pivot(const std::string& table, const Json& statements, const Columns& columns) {
  const Json statement = first_statement(statements);
  const std::string operation = text::ascii_upper(text::trim(text_form(first_given(statement, {"operation"}))));
  if (operation == "UNPIVOT") return unpivot(table, statement, columns);

  const Json spread = first_given(statement, {"columnName_1"});
  if (spread.is_null()) throw StepError("Pick the column whose values become the new columns.");
  const Json given_word = first_given(statement, {"case"});
  const std::string word = text::ascii_upper(given_word.is_null() ? std::string("COUNT") : text_form(given_word));
  const Json value = first_given(statement, {"value"});
  if (value.is_null() && word != "COUNT") throw StepError("Pick the column to " + text::ascii_lower(word) + ".");
  // COUNT may come without a value column. The spread column then stands in, because a null column
  // would make aggregate_sql give count(*).
  const std::string aggregate = aggregate_sql(Json(word), value.is_null() ? spread : value, columns);

  std::string query = "PIVOT " + q(table) + " ON " + column_ref(columns, text_form(spread)) + " USING " + aggregate;
  std::vector<std::string> keys;
  for (const auto& name : names_of(first_given(statement, {"columnName"}))) keys.push_back(column_ref(columns, name));
  // Without GROUP BY, DuckDB groups by every column that neither ON nor USING names, so leaving
  // the keys out does not collapse the result to one row.
  if (!keys.empty()) query += " GROUP BY " + join_text(keys, ", ");
  return query;
}

}  // namespace vt::dataprep
