// A channel's all-videos table as the roll-up reads it from the channel folder (a file the
// user may have edited), made into the roll-up page.
#include <cstdint>
#include <string_view>

#include "channel/analyses_rollup.hpp"
#include "formats/csv_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> columns;
  std::vector<vt::channel::CsvRecord> rows;
  vt::server::parse_csv(text, ',', [&](vt::server::CsvRow& row) {
    if (columns.empty()) {
      columns = row;
      return true;
    }
    vt::channel::CsvRecord record;
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) record[columns[i]] = row[i];
    rows.push_back(std::move(record));
    return rows.size() < 500;
  });
  if (rows.empty()) return 0;
  vt::channel::build_from({{"Channel", rows, 1700000000}}, {{"Channel", {{"works", std::string(text)}}}}, {});
  vt::channel::define(text);
  vt::channel::plain(text);
  return 0;
}
