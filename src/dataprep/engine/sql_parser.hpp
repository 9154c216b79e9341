#pragma once
// Reading a person's SQL text without letting any database act on it: what kind of statements
// it holds is decided by the parser alone, on a database that holds no data and can reach no
// file. Safe from any thread.
#include <string>
#include <utility>
#include <vector>

#include "dataprep/engine/transform.hpp"

namespace vt::dataprep {

// How many statements `sql` holds as the parser splits and expands it (a PIVOT without an IN
// list expands into its value lists' CREATE TYPE statements and the query that uses them).
// Throws duck::Error with the parser's message for text that does not parse.
std::size_t statement_count(const std::string& sql);

// Whether the parser reads every statement of `sql` as a SELECT. Nothing is planned, so no
// statement reaches a table, a file or a setting while this decides.
bool parses_as_select(const std::string& sql);

// Whether the statements that a PIVOT in `sql` expands into end in one SELECT. Decided on a
// database of its own that can reach no file, holding empty tables shaped like `tables` (name
// and columns): the CREATE TYPE statements ahead run there, the last statement is only
// planned. A last statement that reaches for a file is no SELECT over the tables; one that
// cannot be planned for another reason throws duck::Error with the database's reason.
bool expands_to_select(const std::string& sql, const std::vector<std::pair<std::string, Columns>>& tables);

}  // namespace vt::dataprep
