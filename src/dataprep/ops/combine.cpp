/*
 * Builds the SQL that brings tables together, either side by side on matching keys or stacked by
 * column name. `join` uses the first statement only: it settles the join type, collects and checks
 * the key pairs, and then lists the output columns, with the tables aliased as l and r throughout.
 * Names from the second table that would clash with the first are suffixed on the way into that
 * list. `append` needs no statement and works from table names alone.
 */
#include "dataprep/ops/combine.hpp"

#include <utility>

#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/ops/statement_reading.hpp"

namespace vt::dataprep {

namespace {

using KeyPair = std::pair<std::string, std::string>;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// `columnName_1` with `columnName_2` first, then the pairs of `keys` (each a list of a first-table
// column and a second-table column) that differ from it.
std::vector<KeyPair> key_pairs(const Json& statement) {
  std::vector<KeyPair> pairs;
  const Json left = first_given(statement, {"columnName_1"});
  const Json right = first_given(statement, {"columnName_2"});
  if (!left.is_null() && !right.is_null()) pairs.emplace_back(text_form(left), text_form(right));
  if (statement.contains("keys") && statement["keys"].is_array()) {
    for (const auto& key : statement["keys"]) {
      if (!key.is_array() || key.size() < 2) continue;
      KeyPair pair{text_form(key[0]), text_form(key[1])};
      // Drops an entry of `keys` that repeats the pair from `columnName_1` and `columnName_2`. The
      // null checks limit this to a front pair that came from those two. Other repeats stay and do
      // not change the result, since the equalities are joined with AND.
      if (!pairs.empty() && pair == pairs.front() && !left.is_null() && !right.is_null()) continue;
      pairs.push_back(std::move(pair));
    }
  }
  return pairs;
}

// Applies to names chosen in the statement as well as to the column's own: if the first table has
// id, an output called id becomes id_2.
std::string second_name(const std::string& name, const Columns& first_columns) {
  return has_column(first_columns, name) ? name + "_2" : name;
}

std::vector<std::string> second_table_columns(const Json& statement, const Columns& first_columns,
                                              const Columns& second_columns) {
  std::vector<std::string> parts;
  const Json chosen = statement.contains("table_2_columns") ? statement["table_2_columns"] : Json(nullptr);
  // Set by any object in the list, even one whose column does not exist. The user's choice then
  // stands, possibly as no columns at all, instead of falling back to the whole second table.
  bool listed = false;
  if (chosen.is_array()) {
    for (const auto& item : chosen) {
      if (!item.is_object()) continue;
      listed = true;
      const Json column = first_given(item, {"column_name", "columnName"});
      if (column.is_null() || !has_column(second_columns, text_form(column))) continue;
      const std::string name = text_form(column);
      const Json output = first_given(item, {"new_column_name"});
      parts.push_back("r." + q(name) + " AS " + q(second_name(output.is_null() ? name : text_form(output), first_columns)));
    }
  }
  if (listed) return parts;
  for (const auto& column : second_columns) {
    parts.push_back("r." + q(column.first) + " AS " + q(second_name(column.first, first_columns)));
  }
  return parts;
}

}  // namespace

std::string join_type(const Json& word) {
  // The order of the tests matters because labels overlap: "left anti" must be caught before plain
  // "left", and "left outer" must reach "left" before "outer", which by itself means FULL OUTER. A
  // missing word, or one that matches nothing, gives INNER.
  const std::string text = text::ascii_lower(word.is_null() ? std::string("inner") : text_form(word));
  if (contains(text, "left") && contains(text, "anti")) return "ANTI";
  if (contains(text, "semi")) return "SEMI";
  if (contains(text, "full")) return "FULL OUTER";
  if (contains(text, "left")) return "LEFT";
  if (contains(text, "right")) return "RIGHT";
  if (contains(text, "outer")) return "FULL OUTER";
  if (contains(text, "cross")) return "CROSS";
  return "INNER";
}

std::string join(const std::string& first, const std::string& second, const Json& statements,
                 const Columns& first_columns, const Columns& second_columns) {
  const Json statement = first_statement(statements);
  const std::string type = join_type(first_given(statement, {"join_type", "operation"}));
  const auto pairs = key_pairs(statement);
  if (type != "CROSS" && pairs.empty()) throw StepError("Pick the column to match on in each table.");
  std::vector<std::string> matches;
  // Pairs given for a CROSS join are checked too, although its SQL has no ON clause to use them
  // in.
  for (const auto& [left, right] : pairs) {
    if (!has_column(first_columns, left)) throw StepError("The first table has no column called \"" + left + "\".");
    if (!has_column(second_columns, right)) throw StepError("The second table has no column called \"" + right + "\".");
    // SQL equality is not true for null, so a row with a null key matches no row of the other
    // table.
    matches.push_back("l." + q(left) + " = r." + q(right));
  }

  std::vector<std::string> parts;
  for (const auto& column : first_columns) parts.push_back("l." + q(column.first));
  // SEMI and ANTI joins only filter the first table's rows, so the columns of r cannot be
  // selected.
  if (type != "SEMI" && type != "ANTI") {
    for (auto& part : second_table_columns(statement, first_columns, second_columns)) parts.push_back(std::move(part));
  }
  const std::string selected = "SELECT " + join_text(parts, ", ") + " FROM " + q(first) + " l ";
  if (type == "CROSS") return selected + "CROSS JOIN " + q(second) + " r";
  return selected + type + " JOIN " + q(second) + " r ON " + join_text(matches, " AND ");
}

// Needs at least one table: an empty list gives empty text, which is not a query.
std::string append(const std::vector<std::string>& tables) {
  std::vector<std::string> parts;
  for (const auto& table : tables) parts.push_back("SELECT * FROM " + q(table));
  return join_text(parts, " UNION ALL BY NAME ");
}

}  // namespace vt::dataprep
