#include "formats/doc_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "formats/document_file.hpp"
#include "formats/docx_text.hpp"
#include "formats/pdf_text.hpp"
#include "formats/text_decoding.hpp"

namespace vt::server {
namespace {

constexpr std::size_t kSniffBytes = 8192;

// The length of the leading run of ASCII bytes, eight at a time.
std::size_t ascii_prefix(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

bool has_utf16_mark(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads at most `max_bytes` from the start of a file. Throws std::system_error.
std::string read_head(const std::filesystem::path& path, std::size_t max_bytes) {
  return DocumentFile::open(path).read_up_to(max_bytes);
}

DocText plain_text(const std::filesystem::path& path, const std::string& format,
                   std::size_t limit) {
  const std::size_t first = std::max(limit, kSniffBytes);
  std::string head = read_head(path, first);
  if (format == "other" && looks_binary(std::string_view(head).substr(0, kSniffBytes)))
    return {"", TextOutcome::no_text};
  if (has_utf16_mark(head)) {
    // UTF-16 takes up to 4 bytes a character.
    const std::size_t wide = limit > SIZE_MAX / 4 - 4 ? SIZE_MAX : limit * 4 + 4;
    if (head.size() == first && wide > first) head = read_head(path, wide);
  } else if (head.size() > limit) {
    head.resize(limit);  // UTF-8 text is read by its first `limit` bytes
  }
  return {text_from_bytes(head, limit), TextOutcome::read};
}

DocText spreadsheet_text(const std::filesystem::path& path, std::size_t limit) {
  xlsx::ReadOptions options;
  // Every kept row takes at least two characters, so no more rows than this can show.
  options.max_tab_rows = limit;
  return {tabs_text(xlsx::xlsx_tabs(path, options), limit), TextOutcome::read};
}

DocText extract(const std::filesystem::path& path, const std::string& format, std::size_t limit) {
  if (is_media_format(format)) return {"", TextOutcome::no_text};
  if (format == "pdf") return {pdf_text(path, limit), TextOutcome::read};
  if (format == "xlsx") return spreadsheet_text(path, limit);
  if (format == "docx") return {docx_text(path, limit), TextOutcome::read};
  return plain_text(path, format, limit);
}

}  // namespace

bool is_media_format(std::string_view format) {
  return format == "image" || format == "video" || format == "audio";
}

bool looks_binary(std::string_view head) {
  if (has_utf16_mark(head)) return false;
  if (head.find('\0') != std::string_view::npos) return true;
  if (head.empty()) return false;
  // A multi-byte character cut at the end of the sample is no sign of a binary file. (The
  // sample ends before a lead byte in the last three bytes, whole character or not, so this is
  // not utf8::first_bytes.)
  std::size_t whole = head.size();
  for (std::size_t back = 1; back <= 3 && back <= head.size(); ++back) {
    const char b = head[head.size() - back];
    if (utf8::is_continuation(b)) continue;
    if (static_cast<unsigned char>(b) >= 0xC0) whole = head.size() - back;
    break;
  }
  const std::string_view sample = head.substr(0, whole);
  std::size_t odd = 0;
  for (char c : sample) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F) ++odd;
  }
  const std::string repaired = utf8::repair(sample);
  odd += count_of(repaired, utf8::kReplacement) - count_of(sample, utf8::kReplacement);
  return odd * 10 > sample.size();
}

std::string text_from_bytes(std::string_view bytes, std::size_t limit) {
  if (has_utf16_mark(bytes)) return utf8::first_chars(decode_text(bytes), limit);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // Most text is ASCII for long stretches: that part needs no repair, and text of no more bytes
  // than the limit needs no cut.
  const std::size_t ascii = ascii_prefix(bytes);
  std::string text(bytes.substr(0, ascii));
  if (ascii < bytes.size()) text += utf8::repair(bytes.substr(ascii));
  return text.size() <= limit ? text : utf8::first_chars(text, limit);
}

std::string tabs_text(const std::vector<xlsx::Tab>& tabs, std::size_t limit) {
  std::string out;
  // Characters are never fewer than a quarter of the bytes: past this the limit is passed.
  const std::size_t enough = limit > SIZE_MAX / 4 ? SIZE_MAX : limit * 4;
  for (std::size_t t = 0; t < tabs.size() && out.size() <= enough; ++t) {
    if (t > 0) out += "\n\n";
    out += "Tab: " + tabs[t].name;
    for (const auto& row : tabs[t].rows) {
      if (out.size() > enough) break;
      out += '\n';
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) out += ',';
        out += row[c];
      }
    }
  }
  return utf8::first_chars(out, limit);
}

DocText read_doc_text(const std::filesystem::path& path, const std::string& format,
                      std::size_t limit) {
  try {
    return extract(path, format, limit);
  } catch (const std::exception& e) {
    log::line("ask", "text failed " + DocumentFile::shown(path).string() + " " + e.what());
    return {"", TextOutcome::failed};
  }
}

std::string doc_text(const std::filesystem::path& path, const std::string& format,
                     std::size_t limit) {
  return read_doc_text(path, format, limit).text;
}

}  // namespace vt::server
