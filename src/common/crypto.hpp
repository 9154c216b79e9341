#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vt::crypto {

std::string sha1_hex(std::string_view data);    // 40 lower-case hexadecimal digits
std::string sha256_hex(std::string_view data);  // 64 lower-case hexadecimal digits

// A SHA-256 digest fed piece by piece, for data too large to hold at once. Move-only.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view data);
  // The digest of everything fed so far, as sha256_hex gives it; ends the feeding.
  std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Bytes from the operating system's cryptographic source; throws when it fails.
std::string random_bytes(std::size_t count);

std::string base64(std::string_view data);      // standard alphabet, padded
std::string base64url(std::string_view data);   // "-" and "_", padded like base64
// Decodes standard Base64 (padding optional, white space refused); throws on bad input.
std::string base64_decode(std::string_view text);

// True when both texts are equal. The time taken depends only on the length of `given`,
// never on where the texts differ or on the length of `secret`.
bool constant_time_equals(std::string_view secret, std::string_view given);

}  // namespace vt::crypto
