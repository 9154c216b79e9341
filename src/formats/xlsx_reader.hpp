#pragma once
// Reading .xlsx workbooks: sheets in workbook order, cells with their type and display text,
// formula cells as the values last saved in the file. Built on libzip and libxml2 (no network,
// no external entities); sheet XML is streamed, so only shared strings and styles are held.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vt::xlsx {

// Anything that stops a workbook from being read: a missing or non-zip file, a missing part,
// broken XML, a part that unpacks past ReadOptions::max_entry_bytes.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class CellType { empty, text, number, boolean, date, datetime, time, error };

// One cell. `text` is its display form: "" when empty, numbers in their shortest form ("3",
// "0.1", "1e-05"), booleans "True" or "False", dates "YYYY-MM-DD", date-times
// "YYYY-MM-DDTHH:MM:SS", times of day "HH:MM:SS" and elapsed times "H:MM:SS" with all their
// hours (".ffffff" only with a fraction of a second), errors their code ("#DIV/0!"). `number`
// holds the value of numbers, booleans (1 or 0), dates and times (the serial; 0 for the rare
// dates stored as ISO text); it is 0 for the other types. Callers that want a
// space between date and time replace the "T" at index 10.
struct Cell {
  CellType type = CellType::empty;
  std::string text;
  double number = 0.0;
};

// The cells of one row by column (index 0 is column A), up to its last non-empty cell.
using Row = std::vector<Cell>;

struct ReadOptions {
  // Cap on the unpacked size of any one part of the workbook: a guard against zip bombs.
  std::uint64_t max_entry_bytes = std::uint64_t{1} << 30;
  // xlsx_tabs keeps at most this many rows of each sheet (it still counts them all).
  std::size_t max_tab_rows = static_cast<std::size_t>(-1);
  // xlsx_tabs refuses to hold more cells than this over all sheets, padding included: a small
  // file can pack millions of rows that each reach column XFD.
  std::size_t max_tab_cells = 20'000'000;
};

// An open workbook: the archive, its sheet list, styles and shared strings. Throws Error from
// the constructor when the file is not a readable workbook. One thread at a time; open one
// Workbook per thread to read in parallel.
class Workbook {
 public:
  explicit Workbook(const std::filesystem::path& path, ReadOptions options = {});
  ~Workbook();
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;

  // Worksheet names in workbook order (chart sheets are left out); hidden sheets included.
  const std::vector<std::string>& sheet_names() const;
  // The index of the sheet named exactly `name`.
  std::optional<std::size_t> find_sheet(std::string_view name) const;
  // Whether serials count from 1904-01-01 rather than from 1900.
  bool uses_1904_dates() const;

  // Streams the rows of sheet `index` in file order. `visit` gets each row's 1-based number
  // (numbers skip where the file holds no row) and its cells, and returns false to stop early.
  // Rows with no non-empty cell arrive as empty vectors. Throws Error on a broken sheet and
  // std::out_of_range for a bad index.
  void for_each_row(std::size_t index,
                    const std::function<bool(std::uint32_t row_number, const Row& row)>& visit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A sheet as text: its name and rows of cell texts, every row padded with "" to the widest one.
// `row_count` counts every non-blank row, also those that ReadOptions::max_tab_rows left out.
struct Tab {
  std::string name;
  std::vector<std::vector<std::string>> rows;
  std::size_t row_count = 0;
};

// The non-empty sheets of a workbook in workbook order, cells as their display text. Rows
// whose cells are all blank after trimming white space (text::Space::unicode_and_separators)
// are dropped, then sheets left with no rows. Throws Error when the workbook cannot be read or passes ReadOptions::max_tab_cells.
std::vector<Tab> xlsx_tabs(const std::filesystem::path& path, const ReadOptions& options = {});

}  // namespace vt::xlsx
