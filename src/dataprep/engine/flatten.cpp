/*
 * Turns a list inside a column into one row per item, preferably in SQL. run_flatten first gives a
 * text or JSON column a real type in a helper table, looks at the type of one item, and then
 * creates the target from flatten_sql. If DuckDB raises an error on the way, flatten_rows does the
 * same work row by row in memory and loads the result. Both ways drop the path's first column and
 * repeat the others. Errors about the user's choice of path are StepErrors raised before the
 * fallback applies.
 */
#include "dataprep/engine/flatten.hpp"

#include <vector>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/row_load.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep {

namespace {

// Gives at least one part: "a.b" gives "a" and "b", and an empty path gives one empty part.
// Callers rely on this when they use front() and back().
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// The pointer leads into `columns` and is valid only until that list is replaced.
const std::string* type_of(const Columns& columns, const std::string& name) {
  for (const auto& [column, type] : columns) {
    if (column == name) return &type;
  }
  return nullptr;
}

// A text value read as JSON, or nothing (null) when it does not parse.
Json parsed_text(const Json& value) {
  auto parsed = json_io::parse(value.get<std::string>());
  return parsed ? *parsed : Json(nullptr);
}

// The flatten done in memory: walk the path from every row, parsing JSON text on the way.
void flatten_rows(duck::Connection& connection, const std::string& input, const std::string& target,
                  const std::vector<std::string>& parts, const std::filesystem::path& run_dir) {
  std::vector<Json> rows = connection.query("SELECT * FROM " + q(input)).fetch_objects();
  std::vector<Json> out;
  for (const auto& row : rows) {
    Json value = row;
    for (const auto& part : parts) {
      // Parsing at each level lets the path pass through JSON text nested in other JSON text. Text
      // that does not parse becomes null, and the walk stops there.
      if (value.is_string()) value = parsed_text(value);
      if (!value.is_object()) {
        value = nullptr;
        break;
      }
      const auto it = value.find(part);
      // The found field lives inside `value`, so it is copied into a temporary before `value` is
      // overwritten.
      value = it == value.end() ? Json(nullptr) : Json(*it);
    }
    // A list still held as JSON text at the end of the path gives its items too.
    if (value.is_string()) {
      Json list = parsed_text(value);
      if (list.is_array()) value = std::move(list);
    }
    std::vector<Json> items;
    // An empty list, a null or an empty text gives no items, so the row disappears from the
    // output. Any other single value counts as a list of one.
    if (value.is_array()) {
      items.assign(value.begin(), value.end());
    } else if (!value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty())) {
      items.push_back(value);
    }
    for (const auto& item : items) {
      Json next = row;
      // The source column goes before the item is added. A row {id: 1, tags: ["a", "b"]} with path
      // "tags" gives {id: 1, tags: "a"} and {id: 1, tags: "b"}. Fields of an object item replace
      // columns of the same name.
      next.erase(parts.front());
      if (item.is_object()) {
        for (const auto& [key, field] : item.items()) next[key] = field;
      } else {
        next[parts.back()] = item;
      }
      out.push_back(std::move(next));
    }
  }
  load_rows(connection, target, out, run_dir);
}

}  // namespace

std::string flatten_sql(const std::string& table, const std::string& path, const Columns& columns,
                        const std::string& kind) {
  const auto parts = split_path(path);
  const std::string& top = parts.front();
  if (type_of(columns, top) == nullptr) throw StepError("There is no column called \"" + top + "\" to flatten.");
  const std::string list = parts.size() == 1 ? q(top) : qpath(path);
  // Each kept column ends with a comma because the unnest expression always follows. With no other
  // columns the text stays empty and the SELECT is still valid.
  std::string kept;
  for (const auto& [name, type] : columns) {
    if (name == top) continue;
    kept += q(name) + ", ";
  }
  if (kind == "struct") {
    // The inner query unnests to one struct per row under a temporary name. The outer one spreads
    // its fields and leaves the struct itself out.
    return "SELECT * EXCLUDE (__vt_item), __vt_item.* FROM (SELECT " + kept + "unnest(" + list +
           ") AS __vt_item FROM " + q(table) + ")";
  }
  return "SELECT " + kept + "unnest(" + list + ") AS " + q(parts.back()) + " FROM " + q(table);
}

void run_flatten(duck::Connection& connection, const std::string& input, const std::string& target,
                 const Json& statements, const std::filesystem::path& run_dir) {
  const auto list = statement_list(statements);
  const std::string path =
      list.empty() || !list.front().contains("unroll_by") ? std::string() : text_form(list.front()["unroll_by"]);
  if (path.empty()) throw StepError("Pick the list to flatten.");
  const auto parts = split_path(path);
  const std::string& top = parts.front();

  std::string current = input;
  Columns columns = columns_of(connection, current);
  const std::string* top_type = type_of(columns, top);
  if (top_type == nullptr) throw StepError("There is no column called \"" + top + "\" to flatten.");

  try {
    // A copy is needed, since top_type points into `columns`, which is replaced once the helper
    // table exists.
    const std::string type = text::ascii_upper(*top_type);
    if (type == "VARCHAR" || type == "JSON") {
      // The structure must be a constant for from_json, so it is read first.
      const Json structure =
          connection.query("SELECT json_group_structure(CAST(" + q(top) + " AS JSON)) FROM " + q(current)).first_value();
      const std::string parsed = input + "__j";
      // The merged structure is null when no row holds a value, and the JSON text "NULL" then
      // stands in as the structure. The parsed column is placed last, under its old name.
      connection.execute("CREATE OR REPLACE TABLE " + q(parsed) + " AS SELECT * EXCLUDE (" + q(top) + "), from_json(" +
                         q(top) + ", " + lit(structure.is_null() ? Json("\"NULL\"") : structure) + ") AS " + q(top) +
                         " FROM " + q(current));
      // Set only after the helper table was created. If a later statement fails, the fallback
      // reads the typed table; if the parsing itself failed, it reads the input.
      current = parsed;
      columns = columns_of(connection, current);
    }
    // One item decides for the whole column. STRUCT(a INTEGER) gives "struct" and INTEGER gives
    // "scalar"; with no items there is no row, the value is null and "scalar" is used.
    const Json item_type =
        connection.query("SELECT typeof(unnest(" + qpath(path) + ")) FROM " + q(current) + " LIMIT 1").first_value();
    const std::string kind = item_type.is_string() && text::ascii_upper(item_type.get<std::string>()).rfind("STRUCT", 0) == 0
                                 ? "struct"
                                 : "scalar";
    connection.execute("CREATE TABLE " + q(target) + " AS " + flatten_sql(current, path, columns, kind));
  } catch (const duck::Error&) {
    flatten_rows(connection, current, target, parts, run_dir);
  }
}

}  // namespace vt::dataprep
