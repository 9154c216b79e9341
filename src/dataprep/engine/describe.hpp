#pragma once
// Reading a step's table back: its columns, whether it exists, its size, and the description
// that a finished step reports.
#include <cstdint>
#include <string>

#include "common/json.hpp"
#include "dataprep/engine/duck.hpp"
#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// The column a table without columns is made with; descriptions leave it out.
inline constexpr const char* kPlaceholderColumn = "__vt_empty";

// The table's columns (DESCRIBE), placeholder included.
Columns columns_of(duck::Connection& connection, const std::string& table);
// True when a table or a (non-internal) view of that name exists.
bool table_exists(duck::Connection& connection, const std::string& table);
std::int64_t row_count(duck::Connection& connection, const std::string& table);

// `columns`, `types` (plain words), `duck_types`, `rows` (at most `sample`, JSON-safe) and
// `row_count` of the table; empty ones for a table that does not exist.
Json describe_table(duck::Connection& connection, const std::string& table, int sample);

}  // namespace vt::dataprep
