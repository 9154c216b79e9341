#pragma once
// The preview of one document: its text, or its first rows as a table, with the flags that say
// what was cut. Reads at most 12 MiB of a file (a spreadsheet is read through its own reader).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace vt::server {

inline constexpr std::size_t kPreviewReadBytes = 12582912;  // 12 MiB
inline constexpr std::size_t kPreviewChars = 200000;
inline constexpr std::size_t kPreviewRows = 501;  // the header and 500 more

// The preview object of a file of the given document format. `tab` picks the sheet of a
// workbook (clamped to the sheets there are). Throws when the file cannot be read.
Json preview(const std::filesystem::path& path, const std::string& format, const std::string& id,
             const std::string& filename, long tab);

// Rows of delimited text: tab for "tsv"; comma for "csv", or semicolon when the first 4096
// characters hold more semicolons than commas and than tabs.
char sniff_delimiter(const std::string& text, const std::string& format);

// JSON text re-indented by 2 spaces (keys in their order, non-ASCII left as it is); for
// "ndjson" every non-blank line on its own, separated by an empty line. Nothing when any
// part is not JSON.
std::optional<std::string> reindent_json(const std::string& text, const std::string& format);

}  // namespace vt::server
