/*
 * Builds the preview object of one file, choosing the way by its format. preview starts from
 * defaults and each branch overwrites only the fields it has something for. Workbooks go by path
 * to their own reader; other files are read once through read_head, and textual ones are decoded
 * and shown as a table, re-indented JSON or plain text. Text that does not parse as JSON, for
 * instance because the read ended in the middle of a value, is shown as it stands.
 */
#include "documents/document_preview.hpp"

#include <algorithm>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "formats/csv_text.hpp"
#include "formats/document_file.hpp"
#include "formats/text_decoding.hpp"
#include "formats/xlsx_reader.hpp"

namespace vt::server {
namespace {

struct Head {
  std::string bytes;     // at most kPreviewReadBytes
  std::uint64_t size = 0;  // of the whole file
  bool cut = false;        // the file is longer than what was read
};

Head read_head(const std::filesystem::path& path) {
  DocumentFile file = DocumentFile::open(path);
  Head head;
  head.size = file.size();
  head.bytes = file.read_up_to(std::min<std::uint64_t>(head.size, kPreviewReadBytes));
  // Compared with the bytes really received, so a read that came back short counts as cut too.
  head.cut = head.size > head.bytes.size();
  return head;
}

Json rows_json(const std::vector<std::vector<std::string>>& rows, std::size_t limit) {
  Json out = Json::array();
  for (std::size_t i = 0; i < rows.size() && i < limit; ++i) out.push_back(rows[i]);
  return out;
}

void preview_workbook(const std::filesystem::path& path, long tab, Json& p) {
  std::error_code ec;
  p["size_bytes"] = static_cast<std::uint64_t>(std::filesystem::file_size(path, ec));
  xlsx::ReadOptions options;
  options.max_tab_rows = kPreviewRows;
  const std::vector<xlsx::Tab> tabs = xlsx::xlsx_tabs(path, options);
  if (tabs.empty()) return;
  const long last = static_cast<long>(tabs.size()) - 1;
  // With 3 sheets, tab 7 becomes 2 and tab -1 becomes 0. The check for no sheets has to come
  // first, because clamp does not allow an upper bound of -1.
  const auto index = static_cast<std::size_t>(std::clamp(tab, 0L, last));
  // The sheet names and the chosen index are given only when there is a choice; a workbook with
  // one sheet has neither field.
  if (tabs.size() > 1) {
    Json names = Json::array();
    for (const auto& t : tabs) names.push_back(t.name);
    p["tabs"] = std::move(names);
    p["tab"] = index;
  }
  const xlsx::Tab& shown = tabs[index];
  p["rows"] = rows_json(shown.rows, kPreviewRows);
  // The header row is not counted, and an empty sheet stays at 0 instead of going below it.
  p["row_count"] = shown.row_count > 0 ? shown.row_count - 1 : 0;
  p["rows_truncated"] = shown.row_count > kPreviewRows;
}

// Limits by characters, not bytes, so the cut never falls inside a character.
void set_text(Json& p, const std::string& text) {
  bool cut = false;
  p["text"] = utf8::first_chars(text, kPreviewChars, &cut);
  p["truncated"] = cut;
}

void preview_table(std::string text, const std::string& format, bool read_cut, Json& p) {
  const char delimiter = sniff_delimiter(text, format);
  // A read cut short ends inside a line: that piece is no row of the file.
  if (read_cut) text.resize(text.find_last_of("\r\n") == std::string::npos
                                ? 0
                                : text.find_last_of("\r\n") + 1);
  std::vector<std::vector<std::string>> rows;
  std::size_t count = 0;
  parse_csv(text, delimiter, [&](CsvRow& row) {
    // Rows with only blank cells are neither shown nor counted; returning true carries on with the
    // next row.
    if (std::all_of(row.begin(), row.end(), [](const std::string& c) { return text::is_blank(c); }))
      return true;
    // Counting goes on past the cap, so the row count covers all the text that was read while at
    // most kPreviewRows rows are held in memory.
    if (count++ < kPreviewRows) rows.push_back(std::move(row));
    return true;
  });
  // No row has content. Text of delimiters alone, such as ",,", is shown as text; a blank file
  // keeps the defaults, with empty text and null rows.
  if (count == 0) {
    if (!text::is_blank(text)) p["text"] = utf8::first_chars(text, kPreviewChars);
    return;
  }
  p["rows"] = rows_json(rows, kPreviewRows);
  // A header and 500 rows give a count of 501, so row_count is 500 and nothing is truncated; one
  // more row sets rows_truncated. After a cut read the count covers only the part read.
  p["row_count"] = count - 1;
  p["rows_truncated"] = count > kPreviewRows || read_cut;
}

}  // namespace

char sniff_delimiter(const std::string& text, const std::string& format) {
  if (format == "tsv") return '\t';
  const std::string head = utf8::first_chars(text, 4096);
  const auto semicolons = std::count(head.begin(), head.end(), ';');
  const auto commas = std::count(head.begin(), head.end(), ',');
  const auto tabs = std::count(head.begin(), head.end(), '\t');
  // Ties go to the comma: 3 semicolons and 3 commas give a comma.
  return semicolons > commas && semicolons > tabs ? ';' : ',';
}

std::optional<std::string> reindent_json(const std::string& text, const std::string& format) {
  const auto dump = [](const Json& value) {
    // With replace, ill-formed UTF-8 inside a string is written as U+FFFD; the default handler
    // would throw.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
  };
  if (format != "ndjson") {
    const auto value = json_io::parse(text);
    if (!value) return std::nullopt;
    return dump(*value);
  }
  std::string out;
  std::size_t start = 0;
  // With <=, the piece after a final newline gets a pass of its own: "1\n" has size 2, so start 2
  // yields an empty line, which is skipped, and start 3 ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    if (!text::is_blank(line)) {
      const auto value = json_io::parse(line);
      // One bad line gives up the whole text, so the caller shows the original and never a
      // half-indented mixture.
      if (!value) return std::nullopt;
      if (!out.empty()) out += "\n\n";
      out += dump(*value);
    }
    start = end + 1;
  }
  return out;
}

Json preview(const std::filesystem::path& path, const std::string& format, const std::string& id,
             const std::string& filename, long tab) {
  // These defaults are what a format without a text or table view ends up with. size_bytes is not
  // among them; it is added once the file has been looked at.
  Json p = {{"document_id", id},   {"format", format}, {"filename", filename},
            {"status", "ready"},   {"schema", nullptr}, {"text", ""},
            {"rows", nullptr},     {"row_count", 0},    {"truncated", false},
            {"rows_truncated", false}};
  if (format == "xlsx") {
    preview_workbook(path, tab, p);
    return p;
  }
  Head head = read_head(path);
  p["size_bytes"] = head.size;
  const bool textual = format == "csv" || format == "tsv" || format == "json" ||
                       format == "ndjson" || format == "txt" || format == "md" ||
                       format == "code" || format == "html";
  // Other formats are answered with their size and the defaults, without decoding their bytes.
  if (!textual) return p;
  std::string text = decode_text(head.bytes);
  std::string().swap(head.bytes);  // the decoded copy is all that is needed from here
  if (format == "csv" || format == "tsv") {
    preview_table(std::move(text), format, head.cut, p);
  } else if (format == "json" || format == "ndjson") {
    if (auto shown = reindent_json(text, format)) {
      set_text(p, *shown);
      // Set only when the text was really re-indented, so its absence tells the reader that the
      // text is shown as stored.
      p["text_format"] = "json";
    } else {
      set_text(p, text);
    }
  } else {
    set_text(p, text);
  }
  return p;
}

}  // namespace vt::server
