#pragma once
// The plain text of one document, by its format, for answering questions and for the AI
// client's read and search tools. No text is invented for files that hold none: images, audio,
// video and binary files give "" rather than bytes decoded as text.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xlsx_reader.hpp"

namespace vt::server {

inline constexpr std::size_t kDocTextLimit = 400000;  // characters of one document at most

enum class TextOutcome {
  read,     // the text (possibly empty) was read
  no_text,  // the format holds no text: an image, audio, video or a binary file
  failed,   // the file could not be read (missing, damaged, encrypted, ...)
};

struct DocText {
  std::string text;
  TextOutcome outcome = TextOutcome::read;
};

// The text of a file of a document format (csv, pdf, xlsx, docx, image, other, ...), at most
// `limit` characters, with what happened. A failure is written to standard error as
// "[ask] text failed", the path and the reason. Never throws for a file that cannot be read.
// Safe from any thread.
DocText read_doc_text(const std::filesystem::path& path, const std::string& format,
                      std::size_t limit = kDocTextLimit);

// The text alone; "" when nothing can be read.
std::string doc_text(const std::filesystem::path& path, const std::string& format,
                     std::size_t limit = kDocTextLimit);

// Formats whose files are never text.
bool is_media_format(std::string_view format);

// Whether the first bytes of a file of unknown kind look like a binary file: a NUL byte, or
// more than a tenth of the bytes outside well-formed UTF-8 or control characters other than
// tab, line feed, form feed and carriage return. Text with a UTF-16 byte order mark is text.
bool looks_binary(std::string_view head);

// The first bytes of a text file as at most `limit` characters of UTF-8: UTF-16 when they begin
// with a byte order mark, else UTF-8 without a leading byte order mark; undecodable sequences
// (a character cut at the end included) become U+FFFD.
std::string text_from_bytes(std::string_view bytes, std::size_t limit);

// Spreadsheet tabs as text: per tab the line "Tab: " and its name, then one line per row with
// the cells joined by "," (no quoting); tabs separated by an empty line. At most `limit`
// characters.
std::string tabs_text(const std::vector<xlsx::Tab>& tabs, std::size_t limit);

}  // namespace vt::server
