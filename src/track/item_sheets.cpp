/*
 * Formats search results as plain text: each sheet function picks fields from the result, puts a
 * label before them and joins them with line breaks. Missing values are replaced by a stated
 * fallback where a bare label would mislead.
 */
#include "track/item_sheets.hpp"

#include <cstdio>
#include <initializer_list>

#include "track/track_text.hpp"

namespace vt::track {
namespace {

std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const std::string& part : parts) {
    // The flag is used rather than testing whether `out` is empty, because the first part may
    // itself be empty: with no title, the line break must still be written so that the other lines
    // keep their places.
    if (!first) out += '\n';
    out += part;
    first = false;
  }
  return out;
}

std::string or_else(std::string value, const char* fallback) {
  return value.empty() ? fallback : value;
}

// Bytes as megabytes with one decimal ("12.3").
std::string megabytes(double bytes) {
  // Decimal megabytes: 12345678 bytes become 12.345678 and print as "12.3".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", bytes / 1000000.0);
  return buffer;
}

}  // namespace

std::string repo_sheet(const Json& r, const std::string& readme_text) {
  // Repository results reuse the general fields: `cites` holds the stars and `authors` the
  // language. A star count that is not a number is shown as 0.
  const Json& cites = member(r, "cites");
  return lines({field_text(r, "title"), "", "Source: " + field_text(r, "source"),
                "Link: " + field_text(r, "url"),
                "Stars: " + std::to_string(cites.is_number() ? whole_number(cites) : 0),
                "Language: " + or_else(field_text(r, "authors"), "n/a"),
                "License: " + or_else(field_text(r, "license"),
                                      "none stated (ask the author before reusing)"),
                "Last updated: " + field_text(r, "date"), "", field_text(r, "abstract"), "",
                readme_text.empty() ? "No README found." : "README\n" + readme_text});
}

std::string dataset_sheet(const Json& r) {
  std::string sheet =
      lines({field_text(r, "title"), "", "Source: " + field_text(r, "source"),
             "Updated: " + field_text(r, "date"),
             "License: " + or_else(field_text(r, "license"), "see the dataset page"),
             "Link: " + field_text(r, "url"), "", "Description",
             or_else(field_text(r, "abstract"), "No description given.")});
  std::string files;
  const Json& listed = member(r, "files");
  if (listed.is_array()) {
    for (const Json& file : listed) {
      const std::string url = field_text(file, "url");
      // A file without an address cannot be linked, so it is left out.
      if (url.empty()) continue;
      files += "\n- [" + field_text(file, "name") + "](" + url + ")";
      const Json& bytes = member(file, "bytes");
      // The size is added only when it is known, giving a line such as "- [data.csv](address)
      // (12.3 MB)".
      if (bytes.is_number()) files += " (" + megabytes(bytes.get<double>()) + " MB)";
    }
  }
  // Each entry begins with its own line break, so the heading needs none after it; with no linked
  // files the heading is dropped too.
  if (!files.empty()) sheet += "\n\nFiles" + files;
  return sheet;
}

std::string abstract_sheet(const Json& r) {
  return lines({field_text(r, "title"), "", "Authors: " + field_text(r, "authors"),
                "Year: " + field_text(r, "date"), "Found via: " + field_text(r, "source"),
                "Link: " + field_text(r, "url"), "", "Abstract", field_text(r, "abstract")});
}

}  // namespace vt::track
