/*
 * Builds upload bodies of text fields and one file, either whole in memory or streamed from disk.
 * Both ways share `head` and `tail`, so the bytes around the file are laid out alike; `body` joins
 * them around data at hand, while `post_file` hands the HTTP client a callback that gives out
 * head, file and tail in turn. One boundary must serve the content type, the head and the tail of
 * a request.
 */
#include "common/multipart.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "common/crypto.hpp"

namespace vt::multipart {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string new_boundary() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string boundary = "----vt";
  // Each byte gives two digits, high half first: 0x3f becomes "3f", and 12 bytes make 24 digits.
  for (unsigned char byte : crypto::random_bytes(12)) {
    boundary += kDigits[byte >> 4];
    boundary += kDigits[byte & 15];
  }
  return boundary;
}

std::string content_type(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string header_file_name(std::string_view name) {
  std::string kept;
  for (char c : name)
    if (c != '"' && c != '\r' && c != '\n') kept += c;
  return kept;
}

std::string head(std::string_view boundary, const Fields& fields, std::string_view file_name) {
  std::string out;
  for (const auto& [name, value] : fields) {
    out.append("--").append(boundary).append(kLineEnd);
    out.append("Content-Disposition: form-data; name=\"").append(header_file_name(name)).append("\"");
    // The first line end closes the header and the second makes the empty line that parts headers
    // from the value.
    out.append(kLineEnd).append(kLineEnd).append(value).append(kLineEnd);
  }
  out.append("--").append(boundary).append(kLineEnd);
  out.append("Content-Disposition: form-data; name=\"file\"; filename=\"")
      .append(header_file_name(file_name))
      .append("\"")
      .append(kLineEnd);
  out.append("Content-Type: application/octet-stream").append(kLineEnd).append(kLineEnd);
  return out;
}

std::string tail(std::string_view boundary) {
  // This leading line end belongs to the boundary, not to the file, whose bytes stay unchanged.
  std::string out(kLineEnd);
  out.append("--").append(boundary).append("--").append(kLineEnd);
  return out;
}

std::string body(std::string_view boundary, const Fields& fields, std::string_view file_name,
                 std::string_view data) {
  return head(boundary, fields, file_name).append(data).append(tail(boundary));
}

Body build(const Fields& fields, std::string_view file_name, std::string_view data) {
  const std::string boundary = new_boundary();
  return {content_type(boundary), body(boundary, fields, file_name, data)};
}

http::Response post_file(const std::string& url, const Fields& fields,
                         std::string_view file_name, const std::filesystem::path& file,
                         double timeout_s) {
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
  if (!in) throw std::system_error(errno, std::generic_category(), "cannot open the file");
  const std::uint64_t file_size = std::filesystem::file_size(file);
  const std::string boundary = new_boundary();
  const std::string before = head(boundary, fields, file_name);
  const std::string after = tail(boundary);

  // The body in three stretches: the head, exactly file_size bytes of the file, the tail.
  std::uint64_t sent = 0;
  const std::uint64_t total = before.size() + file_size + after.size();
  // Holds the locals above by reference and so works only while this function runs; `sent` carries
  // the position from one call to the next.
  auto source = [&](char* buffer, std::size_t room) -> std::size_t {
    std::size_t written = 0;
    while (written < room && sent < total) {
      std::size_t n = 0;
      if (sent < before.size()) {
        n = std::min<std::uint64_t>(room - written, before.size() - sent);
        before.copy(buffer + written, n, sent);
      } else if (sent < before.size() + file_size) {
        const std::uint64_t left = before.size() + file_size - sent;
        // Asking for no more than what is left of the measured size keeps a file that grows
        // meanwhile from adding bytes.
        n = std::fread(buffer + written, 1, std::min<std::uint64_t>(room - written, left),
                       in.get());
        if (n == 0) return 0;  // the file shrank: abort rather than send a wrong length
      } else {
        // With a head of 200 bytes, a file of 1000 and a tail of 40, `sent` at 1210 means 10 bytes
        // into the tail, 30 still to go.
        const std::uint64_t at = sent - before.size() - file_size;
        n = std::min<std::uint64_t>(room - written, after.size() - at);
        after.copy(buffer + written, n, at);
      }
      written += n;
      sent += n;
    }
    return written;
  };

  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", content_type(boundary)}};
  request.body_source = source;
  request.body_size = total;
  request.timeout_s = timeout_s;
  request.follow_redirects = false;
  return http::send(request);
}

}  // namespace vt::multipart
