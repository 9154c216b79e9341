#pragma once
// How the transform builders read their statements and name the input's columns: the
// first-given key rule, column references (a column or a struct path into one), column types
// and the projection that keeps every column while replacing or adding some. Pure functions.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// The value of the first key whose value is present and neither null nor the empty text; null
// when there is none.
Json first_given(const Json& statement, std::initializer_list<const char*> keys);
// True when the key holds a value by the first-given rule.
bool is_given(const Json& statement, const char* key);

// True when `name` is exactly one of the columns.
bool has_column(const Columns& columns, std::string_view name);
// A column quoted, or a dotted path whose first part is a column as a struct field access.
// Throws StepError ("There is no column called "x". Columns here: a, b") otherwise.
std::string column_ref(const Columns& columns, const std::string& name);
// The DuckDB type of a column; VARCHAR for any other name (a struct path, say).
std::string column_type(const Columns& columns, std::string_view name);

// One or several names: a list gives the text form of each element (empty ones dropped), any
// other given value the one name; null gives none.
std::vector<std::string> names_of(const Json& value);

// A statement flag: absent or null gives `absent`; false, 0 and the words false, no, off and 0
// (any case) are false; anything else is true.
bool flag_of(const Json& statement, const char* key, bool absent);

// A number value as a whole number with its fraction dropped; nothing when the value is not a
// number or does not fit 64 bits.
std::optional<long long> whole_number(const Json& value);

// The first statement of a list (an empty list: an empty statement).
Json first_statement(const Json& value);

// A column's new expression and the name it is given.
struct Replacement {
  std::string column;
  std::string expression;
  std::string name;
};

using Replacements = std::vector<Replacement>;

// Sets a column's replacement; setting a column again replaces its earlier entry in place.
void set_replacement(Replacements& replacements, const std::string& column, std::string expression,
                     std::string name);
// The column's replacement, or null.
const Replacement* find_replacement(const Replacements& replacements, const std::string& column);

// "SELECT * FROM t" without replacements; otherwise every column in table order (a column
// replaced under its own name by its expression) followed by the replacements made under new
// names, so a new name adds a column and keeps the old one.
std::string project(const std::string& table, const Columns& columns, const Replacements& replacements);

// Every letter that follows a non-letter upper-cased, the others lower-cased (Sum, Count_Distinct).
std::string title_text(std::string_view text);
std::string join_text(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace vt::dataprep
