#pragma once
// The columns of rows held in memory, with the types DuckDB's JSON reader gives them, worked
// out without writing the rows anywhere: for rows whose every column holds one plain kind of
// value, which the engine then appends straight into a typed table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"

namespace vt::dataprep {

enum class RowValueType { boolean, integer, real, text, date, timestamp };

struct RowColumn {
  std::string name;
  RowValueType type;
};

// The columns of the objects `rows` points to, in the order their keys first appear, each
// typed as the JSON reader types it over all rows (null where a row lacks the key). Nothing
// when any column needs the reader's own inference: nested values, kinds mixed in one column
// (other than whole and real numbers), a column of nulls only, text that might read as a date,
// a time or a UUID in another form than those read here, names the reader would rename, or values it would write differently.
// When `key_columns` is given, it receives the column index of every key of every row, row
// after row in key order, so that the rows can be appended without finding their keys again.
std::optional<std::vector<RowColumn>> plain_row_columns(const std::vector<const Json*>& rows,
                                                        std::vector<std::uint32_t>* key_columns = nullptr);

// The DuckDB type of a column of that kind.
const char* duck_type_of(RowValueType type);

// Days since 1970-01-01 of a date written exactly YYYY-MM-DD (a real calendar day from year 1).
std::optional<std::int32_t> iso_date_days(std::string_view text);

// Microseconds since 1970-01-01 00:00:00 of a UTC timestamp written YYYY-M-DTHH:MM:SSZ (month
// and day of one or two digits, a real calendar day from year 1): the one timestamp form the
// JSON reader is known to type as TIMESTAMP whichever other columns are there.
std::optional<std::int64_t> iso_timestamp_micros(std::string_view text);

// Finds the column of each key of one row, quickly when rows repeat their keys in one order.
class ColumnFinder {
 public:
  explicit ColumnFinder(const std::vector<RowColumn>& columns);
  // The index of the column called `key` given that it is the `position`-th key of its row.
  std::optional<std::size_t> find(std::size_t position, const std::string& key);
  // Makes the column just added at `index` findable.
  void added(std::size_t index);

 private:
  const std::vector<RowColumn>& columns_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::size_t> last_;  // position -> column found there last time
};

}  // namespace vt::dataprep
