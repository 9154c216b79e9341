#pragma once
// The engine's interface to the transform builders: each turns a step's statements into one
// query over its input, which the engine materialises as a table. Builders take table names
// unquoted and quote them themselves; they never touch the database.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep {

// A table's columns: name and DuckDB type name, in table order.
using Columns = std::vector<std::pair<std::string, std::string>>;

// One query over `table` from the value of the step's operations entry (a statement list, or
// what the builder reads from it).
using TransformBuilder = std::function<std::string(const std::string& table, const Json& value, const Columns& columns)>;

// The failure count of one column that a cast converts: `count_sql` counts the values that do
// not convert; `condition` (in parentheses) is true for a row holding such a value.
struct CastCheck {
  std::string column;
  std::string count_sql;
  std::string condition;
  std::string duck_type;
  // When both are given, the same count can be taken together with other columns' in one
  // scan: the values for which `given` holds and `conversion` is null, both over the input.
  std::string given;
  std::string conversion;
};

struct Transforms {
  // Keyed by operation word; both words of a pair (where and filter, ...) are listed.
  std::map<std::string, TransformBuilder> builders;
  std::function<std::string(const std::string& first, const std::string& second, const Json& statements,
                            const Columns& first_columns, const Columns& second_columns)>
      join;
  std::function<std::string(const std::vector<std::string>& tables)> append;
  std::function<std::vector<CastCheck>(const std::string& table, const Json& value, const Columns& columns)>
      cast_failures;
};

}  // namespace vt::dataprep
