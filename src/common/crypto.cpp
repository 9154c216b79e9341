/*
 * Wraps OpenSSL's digests, random bytes and Base64 in functions that take and return strings.
 * Digests come out as lower-case hex, either in one call or piecewise through Sha256, which is fed
 * by update() and ended by hex_digest(). OpenSSL failures become exceptions, so callers get no
 * partial result.
 */
#include "common/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vt::crypto {
namespace {

// Two digits per byte, high half first: 175 gives 10 and 15, hence "af".
std::string hex_of(const unsigned char* out, unsigned int len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[out[i] >> 4];
    hex += kHex[out[i] & 15];
  }
  return hex;
}

std::string digest_hex(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1)
    throw std::runtime_error("digest failed");
  return hex_of(out, len);
}

}  // namespace

// Owns the OpenSSL context, so it is freed even when the constructor below throws after creating
// it.
struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("digest failed");
}
// Defaulted here and not at the declaration, because destroying or replacing the context needs the
// complete Context type. A moved-from object has no context left and must not be updated or
// finished.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
  if (EVP_DigestUpdate(context_->md, data.data(), data.size()) != 1)
    throw std::runtime_error("digest failed");
}

// Ends the calculation: nothing here starts the context again, so each object gives one digest.
std::string Sha256::hex_digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(context_->md, out, &len) != 1) throw std::runtime_error("digest failed");
  return hex_of(out, len);
}

std::string sha1_hex(std::string_view data) { return digest_hex(EVP_sha1(), data); }
std::string sha256_hex(std::string_view data) { return digest_hex(EVP_sha256(), data); }

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // A count of 0 returns an empty string without asking OpenSSL.
  if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("no random bytes available");
  return out;
}

std::string base64(std::string_view data) {
  // Each started group of 3 bytes takes 4 characters, so 4 bytes need 8. EVP_EncodeBlock also
  // writes a closing zero byte, which falls on the string's own terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Changes only the two characters that differ between the alphabets; any "=" padding stays.
// base64_decode() refuses "-" and "_", so it does not read such text back in general.
std::string base64url(std::string_view data) {
  std::string out = base64(data);
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string padded(text);
  while (padded.size() % 4) padded += '=';
  // Checked beforehand because EVP_DecodeBlock itself skips white space at the ends instead of
  // refusing it.
  for (char c : padded)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
      throw std::invalid_argument("not Base64");
  std::string out(3 * (padded.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(padded.data()),
                          static_cast<int>(padded.size()));
  if (n < 0) throw std::invalid_argument("not Base64");
  // The decoder counts padding as zero bytes, so they are cut off here: "QUI" is padded to "QUI=",
  // decodes to 3 bytes and keeps 2. The minimum stops the subtraction from going below 0.
  std::size_t pad = 0;
  for (auto it = padded.rbegin(); it != padded.rend() && *it == '='; ++it) ++pad;
  out.resize(static_cast<std::size_t>(n) - std::min<std::size_t>(pad, static_cast<std::size_t>(n)));
  return out;
}

bool constant_time_equals(std::string_view secret, std::string_view given) {
  // Unequal lengths set a bit that the loop can never clear, since it only adds bits. The loop
  // runs over the whole given text without stopping at the first difference, so its length does
  // not show where a mismatch lies.
  unsigned char diff = secret.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    unsigned char s = i < secret.size() ? static_cast<unsigned char>(secret[i]) : 0;
    diff |= s ^ static_cast<unsigned char>(given[i]);
  }
  return diff == 0;
}

}  // namespace vt::crypto
