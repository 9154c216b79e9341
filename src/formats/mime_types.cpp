/*
 * Answers a content type from a fixed table keyed by the text after the last dot of the last path
 * component. It looks only at the name, never at the file's content, and the types carry no
 * charset parameter.
 */
#include "formats/mime_types.hpp"

#include <unordered_map>

#include "common/text.hpp"

namespace vt::server {

std::string content_type_for(std::string_view filename) {
  // Built once, on the first call, and only read afterwards, so concurrent calls can share it.
  // Keys must be lower case and without the dot, since the lookup below uses that form.
  static const std::unordered_map<std::string, std::string> kTypes = {
      {"html", "text/html"}, {"htm", "text/html"}, {"xhtml", "application/xhtml+xml"},
      {"css", "text/css"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"json", "application/json"}, {"map", "application/json"}, {"txt", "text/plain"},
      {"log", "text/plain"}, {"md", "text/markdown"}, {"markdown", "text/markdown"},
      {"csv", "text/csv"}, {"tsv", "text/tab-separated-values"}, {"xml", "text/xml"},
      {"svg", "image/svg+xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"}, {"bmp", "image/bmp"}, {"pdf", "application/pdf"},
      {"zip", "application/zip"}, {"gz", "application/gzip"}, {"wasm", "application/wasm"},
      {"mp4", "video/mp4"}, {"webm", "video/webm"}, {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"}, {"wav", "audio/x-wav"},
      {"ogg", "audio/ogg"}, {"aac", "audio/aac"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"py", "text/x-python"}, {"sql", "application/sql"}, {"ts", "video/mp2t"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"xls", "application/vnd.ms-excel"}, {"doc", "application/msword"},
      {"ndjson", "application/x-ndjson"}, {"jsonl", "application/x-ndjson"},
      {"parquet", "application/vnd.apache.parquet"},
  };
  // Directories go first, so that a dot in one is not taken for an extension: "v1.2/readme"
  // becomes "readme", which has none.
  auto slash = filename.find_last_of('/');
  if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
  auto dot = filename.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Only the last extension counts: "a.tar.gz" is looked up as "gz". A name ending in a dot gives
  // an empty key, which the table lacks.
  auto it = kTypes.find(text::ascii_lower(filename.substr(dot + 1)));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace vt::server
