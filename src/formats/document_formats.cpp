/*
 * Maps a file name to a format by taking the text after its last dot, lowering its case and
 * searching a fixed table from the start. The file's contents are not looked at.
 */
#include "formats/document_formats.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"

namespace vt::server {
namespace {

// Keys must be in lower case, as the comparison is exact. The size must match the number of rows:
// a spare slot would hold an empty key, and names without an extension would then get "" instead
// of "other".
constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kFormats = {{
    {"csv", "csv"},     {"tsv", "tsv"},       {"json", "json"},  {"ndjson", "ndjson"},
    {"jsonl", "ndjson"}, {"txt", "txt"},      {"log", "txt"},    {"md", "md"},
    {"markdown", "md"}, {"py", "code"},       {"js", "code"},    {"ts", "code"},
    {"sql", "code"},    {"css", "code"},      {"html", "html"},  {"htm", "html"},
    {"pdf", "pdf"},     {"png", "image"},     {"jpg", "image"},  {"jpeg", "image"},
    {"gif", "image"},   {"webp", "image"},    {"mp4", "video"},  {"webm", "video"},
    {"mov", "video"},   {"mp3", "audio"},     {"m4a", "audio"},  {"wav", "audio"},
    {"ogg", "audio"},   {"aac", "audio"},     {"xlsx", "xlsx"},  {"docx", "docx"},
}};

}  // namespace

std::string file_extension(std::string_view name) {
  // "a.tar.GZ" gives "gz", ".csv" gives "csv" and "name." gives "".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  // Only ASCII letters change case, like every extension in the table.
  return text::ascii_lower(name.substr(dot + 1));
}

std::string document_format(std::string_view name) {
  const std::string ext = file_extension(name);
  for (const auto& [key, format] : kFormats)
    if (key == ext) return std::string(format);
  return "other";
}

}  // namespace vt::server
