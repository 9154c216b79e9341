#include "common/multipart.hpp"

#include "common/crypto.hpp"

namespace vt::multipart {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string random_boundary() {
  std::string boundary = "----vt";
  for (unsigned char byte : crypto::random_bytes(12)) {
    boundary += kHexDigits[byte >> 4];
    boundary += kHexDigits[byte & 0xf];
  }
  return boundary;
}

std::string header_safe(std::string_view name) {
  std::string out;
  for (char c : name)
    if (c != '"' && c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

Body build(const Fields& fields, std::string_view file_name, std::string_view data) {
  const std::string boundary = random_boundary();
  std::string bytes;
  for (const auto& [name, value] : fields) {
    bytes += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + header_safe(name) +
             "\"\r\n\r\n" + value + "\r\n";
  }
  bytes += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
           header_safe(file_name) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  bytes += data;
  bytes += "\r\n--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, std::move(bytes)};
}

}  // namespace vt::multipart
