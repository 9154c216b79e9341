#pragma once
// Names of the database tables and views that hold each step's rows.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vt::dataprep {

// The id with every character other than A-Z, a-z, 0-9 and "_" replaced by "_".
std::string sanitize_id(std::string_view id);

// The table of every step: "s_" and the sanitized id. The database compares names without
// regard to case, and the engine adds suffixes ("__0", "__raw", ...) for further tables of a
// step, so an id whose name would meet another step's (ids that differ only in case or in
// replaced characters, or a sanitized id holding "__") gets "_" and 10 hexadecimal digits of
// its SHA-1 added. Keyed by step id.
std::map<std::string, std::string> step_tables(const std::vector<std::string>& ids);

}  // namespace vt::dataprep
