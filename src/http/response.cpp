/*
 * Turns answers into a head and a body on a Responder. send_answer chooses between bytes and JSON,
 * send_json encodes and passes on to send_bytes, and send_file streams from disk; both senders
 * build their head with fixed_headers. In send_file the type decides on the sandbox policy and the
 * first bytes on the character set, so both are settled before the head goes out. After begin or
 * write returns false, sending stops.
 */
#include "http/response.hpp"

#include <algorithm>
#include <vector>

#include "common/json_io.hpp"
#include "common/utf8.hpp"
#include "formats/document_file.hpp"
#include "formats/mime_types.hpp"

namespace vt::server {
namespace {

Headers fixed_headers(const std::string& content_type, std::size_t length, const Headers& extra) {
  Headers headers = {{"Content-Type", content_type},
                     {"Content-Length", std::to_string(length)},
                     {"Cache-Control", "no-store"},
                     {"X-Content-Type-Options", "nosniff"}};
  // Appended, not merged: a name that is already among the fixed headers would be sent twice.
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headers;
}

}  // namespace

void send_bytes(Responder& out, int status, std::string_view body, const std::string& content_type,
                const Headers& extra) {
  if (out.begin(status, fixed_headers(content_type, body.size(), extra)) && !body.empty())
    out.write(body);
}

void send_json(Responder& out, int status, const Json& body, const std::string& content_type,
               const Headers& extra) {
  send_bytes(out, status, json_io::encode_answer(body), content_type, extra);
}

void send_answer(Responder& out, const Answer& answer) {
  // Tests presence, not content: bytes that are set but empty still go out as an empty body of
  // their own type, not as JSON.
  if (answer.bytes)
    send_bytes(out, answer.status, *answer.bytes, answer.content_type, answer.extra_headers);
  else
    send_json(out, answer.status, answer.json,
              answer.content_type.empty() ? "application/json" : answer.content_type,
              answer.extra_headers);
}

bool needs_sandbox(std::string_view type) {
  auto ends_with = [&](std::string_view tail) {
    // The size check comes first because the subtraction would wrap around for a type shorter than
    // the tail.
    return type.size() >= tail.size() && type.substr(type.size() - tail.size()) == tail;
  };
  return type == "text/html" || type == "image/svg+xml" || type == "application/xhtml+xml" ||
         type == "text/xml" || type == "application/xml" || ends_with("+xml");
}

bool is_textual(std::string_view type) {
  return type.rfind("text/", 0) == 0 || type == "application/json" ||
         type == "application/x-ndjson" || type == "application/sql" || needs_sandbox(type);
}

bool reads_as_utf8(std::string_view bytes, bool more) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const utf8::Decoded c = utf8::decode_at(bytes, pos);
    // The first invalid sequence settles the result. It passes only when more of the file follows,
    // it reaches the last byte, it is under four bytes long, and it starts with 0xC2 to 0xF4, the
    // bytes that can lead a multi-byte character.
    if (!c.valid) {
      // A character that the end of the first piece cut in two is still a character.
      const bool cut_at_end = more && pos + c.length == bytes.size() && bytes.size() - pos < 4 &&
                              static_cast<unsigned char>(bytes[pos]) >= 0xC2 &&
                              static_cast<unsigned char>(bytes[pos]) <= 0xF4;
      return cut_at_end;
    }
    pos += c.length;
  }
  return true;
}

void send_file(Responder& out, const std::filesystem::path& path, const std::string& filename,
               bool sandbox) {
  // A named pipe in a folder never holds the connection.
  DocumentFile file = DocumentFile::open(path);
  const std::uint64_t size = file.size();
  std::string type = content_type_for(filename.empty() ? path.filename().string() : filename);
  Headers extra;
  // Must run before the charset is appended to type: needs_sandbox compares whole strings, so
  // "text/html; charset=utf-8" would not match.
  if (sandbox && needs_sandbox(type)) extra.emplace_back("Content-Security-Policy", kSandboxPolicy);
  std::vector<char> chunk(kFileChunk);
  // Exactly the announced length, even when the file grows meanwhile.
  std::size_t left = static_cast<std::size_t>(size);
  // The first piece is read before the head, so that its bytes can name the character set.
  std::size_t first = 0;
  if (sandbox && is_textual(type) && left > 0) {
    // One read may return less than asked, so this repeats until the piece is full or the file's
    // announced size is reached. An end or error stops it early, and what was read is still sent.
    while (first < std::min(chunk.size(), left)) {
      const ssize_t n = file.read_some(chunk.data() + first, std::min(chunk.size(), left) - first);
      if (n <= 0) break;
      first += static_cast<std::size_t>(n);
    }
    if (reads_as_utf8(std::string_view(chunk.data(), first), first < left))
      type += "; charset=utf-8";
  }
  if (!out.begin(200, fixed_headers(type, static_cast<std::size_t>(size), extra))) return;
  if (first > 0) {
    // The first piece counts against the announced length: of a 3 MiB file, 1 MiB goes out here
    // and 2 MiB are left to the loop below, which reuses the buffer.
    left -= first;
    if (!out.write(std::string_view(chunk.data(), first))) return;
  }
  while (left > 0) {
    const ssize_t n = file.read_some(chunk.data(), std::min(chunk.size(), left));
    if (n <= 0) return;  // the file shrank, or a read error after the head went out: stop here
    left -= static_cast<std::size_t>(n);
    if (!out.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) return;
  }
}

}  // namespace vt::server
