#pragma once
// The small pure functions from which every piece of data-flow SQL is built: quoting, literals,
// numbers, type names and comparisons. Nothing here touches the database.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vt::dataprep {

// The text form of a value: texts as they are, numbers in decimal (a double as its shortest
// round-trip form, "1.0" for a whole double), true and false as "True" and "False", null as
// the empty text, lists and objects as their JSON text.
std::string text_form(const Json& value);
// A value as it appears inside a message: a text in quotes ('approx'), anything else as its
// text form (null as None).
std::string repr_text(const Json& value);

// A name as a quoted identifier ("a""b"); `qpath` quotes each part of a dotted path.
std::string q(std::string_view name);
std::string q(const Json& name);
inline std::string q(const std::string& name) { return q(std::string_view(name)); }
inline std::string q(const char* name) { return q(std::string_view(name)); }
std::string qpath(std::string_view path);
// A value as a text literal ('it''s'); null gives NULL. Nothing but the quote is escaped.
std::string lit(const Json& value);
// A file path as the literal for one of the database's file readers (read_csv, read_json,
// read_parquet), which take "*", "?" and "[" as a pattern over file names: each is written as a
// class of that one character ("[*]", "[?]", "[[]"), so the literal names exactly that file.
std::string reader_path_lit(const std::string& path);

// True when the trimmed text form reads wholly as a decimal number: sign, digits (single "_"
// between digits allowed), optional point and exponent, or inf, infinity or nan in any case.
bool is_number(const Json& value);
// A value for which is_number holds, written so that SQL reads it as that number: as given,
// except that infinities and NaN become DOUBLE literals.
std::string number_sql(const Json& value);

// Type names: numeric DuckDB types (a prefix test, so DECIMAL(18,3) counts); the plain word
// shown to the user; the DuckDB type of a cast type word.
bool is_numeric_type(std::string_view type);
std::string normalize_type(std::string_view type);
std::string duck_type_for(const Json& word);

// The SQL word of a comparison word (case, "_" and runs of spaces do not matter), or nothing.
std::optional<std::string> sql_operator(const Json& word);

// One SQL condition comparing the column expression with a value. Throws std::invalid_argument
// ("Unknown comparison: 'approx'", "Between needs two values, like 10, 20") for a bad word or
// bounds. `value_sql`, when given, is a ready right-hand side for the ordering and equality
// comparisons.
std::string condition(const std::string& column, const Json& word, const Json& value,
                      std::string_view type = "VARCHAR",
                      const std::optional<std::string>& value_sql = std::nullopt);

}  // namespace vt::dataprep
