/*
 * Takes request targets apart and converts percent escapes, byte by byte and without checking that
 * the result is UTF-8. split_target cuts off the query, query_pairs splits that at "&" and "=" and
 * decodes both sides, and query_value searches the resulting list. Splitting comes before
 * decoding, so an escaped "%26" or "%3D" ends up inside a value instead of dividing it.
 */
#include "common/url.hpp"

#include "common/hex_digits.hpp"

namespace vt::url {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound leaves room for two digits: "%41" becomes "A", while "%4" at the end is copied as
    // it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex::digit_value(text[i + 1]);
      int lo = hex::digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string percent_encode(std::string_view text, std::string_view safe) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' ||
                 safe.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::pair<std::string, std::string> split_target(std::string_view target) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {std::string(target), ""};
  return {std::string(target.substr(0, q)), std::string(target.substr(q + 1))};
}

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  auto plus_to_space = [](std::string_view s) {
    // Plus signs are replaced before the escapes are decoded; the other way round, the "+" from
    // "%2B" would become a space too.
    std::string t(s);
    for (char& c : t)
      if (c == '+') c = ' ';
    return percent_decode(t);
  };
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    // Only the first "=" divides: "a=b=c" gives "a" and "b=c". A part without "=" is dropped.
    auto eq = part.find('=');
    if (eq != std::string_view::npos && eq + 1 < part.size())
      out.emplace_back(plus_to_space(part.substr(0, eq)), plus_to_space(part.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  for (auto& [key, value] : query_pairs(query))
    if (key == name) return value;
  return std::nullopt;
}

}  // namespace vt::url
