/*
 * Writes the document list as JSON text by hand and keeps the latest text for reuse.
 * encode_listing returns the kept text when it was made from the same result object; otherwise
 * encode builds a new one record by record, with append_string escaping the free text. The kept
 * text and the note of its result are shared between threads and are read and replaced under one
 * lock, always as a pair.
 */
#include "documents/document_listing.hpp"

#include <cstdio>
#include <mutex>

#include "common/utf8.hpp"

namespace vt::server {
namespace {

// Appends UTF-8 text as a JSON string in the answer encoding: ASCII only, other characters as
// \uXXXX (surrogate pairs beyond the first plane), control characters escaped.
void append_string(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unit = [&](unsigned u) {
    out += "\\u";
    out += kHex[(u >> 12) & 15];
    out += kHex[(u >> 8) & 15];
    out += kHex[(u >> 4) & 15];
    out += kHex[u & 15];
  };
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Names reach here as valid UTF-8 (the scan leaves out the others); ill-formed bytes
      // would be written as U+FFFD.
      const utf8::Decoded decoded = utf8::decode_at(text, i);
      // The loop's own ++i takes one byte, so only the others are skipped here: a three-byte
      // character adds 2.
      i += decoded.length - 1;
      unsigned cp = decoded.code_point;
      // For example U+1F600 leaves 0xF600 after the subtraction, which gives the pair d83d and
      // de00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
      } else {
        unit(cp);
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) unit(c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The fields and their order match to_json. document_id, format and uploaded_at are written
// without escaping, so they must never hold a quote, a backslash or a control character.
void append_record(std::string& out, const DocumentRecord& r) {
  out += "{\"document_id\": \"";
  out += r.document_id;  // "loc_" and hexadecimal digits
  out += "\", \"name\": ";
  append_string(out, r.name);
  out += ", \"filename\": ";
  append_string(out, r.name);
  out += ", \"format\": \"";
  out += r.format;  // a word of the format table
  out += "\", \"size_bytes\": ";
  out += std::to_string(r.size_bytes);
  out += ", \"folder_path\": ";
  append_string(out, r.folder_path);
  out += ", \"status\": \"ready\", \"editable\": ";
  out += r.editable ? "true" : "false";
  out += ", \"uploaded_at\": \"";
  out += r.uploaded_at;  // YYYY-MM-DD
  out += "\"}";
}

std::shared_ptr<const std::string> encode(const ScanResult& result) {
  auto body = std::make_shared<std::string>();
  std::string& out = *body;
  // An estimate that spares repeated growth; longer text still fits, as the string grows when
  // needed.
  out.reserve(result.documents.size() * 240 + 100);
  out += "{\"documents\": [";
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < result.documents.size(); ++i) {
    if (i) out += ", ";
    append_record(out, result.documents[i]);
    used += result.documents[i].size_bytes;
  }
  out += "], \"used_bytes\": " + std::to_string(used) + ", \"quota_bytes\": 0, \"partial\": ";
  out += result.partial ? "true}" : "false}";
  return body;
}

}  // namespace

std::shared_ptr<const std::string> encode_listing(const std::shared_ptr<const ScanResult>& result) {
  static std::mutex lock;
  // Weak, so that the kept text does not hold an old scan result in memory. Once that result is
  // gone, lock() gives null, which matches no live result.
  static std::weak_ptr<const ScanResult> encoded_for;
  static std::shared_ptr<const std::string> encoded;
  {
    std::lock_guard guard(lock);
    if (encoded && encoded_for.lock() == result) return encoded;
  }
  // Encoded without the lock, so other callers are not held up. Two threads may encode the same
  // result at once; the text stored last is kept.
  auto body = encode(*result);
  std::lock_guard guard(lock);
  encoded_for = result;
  encoded = body;
  return body;
}

}  // namespace vt::server
