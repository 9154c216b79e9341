/*
 * Guards the way from plain text to page markup: one function escapes, two decide whether an
 * address may be used, and link combines escaping with the web address test. A refused address
 * costs only the link, never the label.
 */
#include "channel/report_html.hpp"

#include "common/text.hpp"

namespace vt::channel {

// Works on raw text once; escaping twice turns & into &amp;amp;.
std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

bool is_web_address(std::string_view address) {
  std::string_view rest;
  if (text::starts_with_ignoring_case(address, "https://")) {
    rest = address.substr(8);
  } else if (text::starts_with_ignoring_case(address, "http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest[0] == '/') return false;
  for (char c : rest) {
    // Unsigned, so UTF-8 bytes from 0x80 up do not compare as negative and fail the control
    // character test.
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' ||
        c == '`' || c == '\\')
      return false;
  }
  return true;
}

bool is_jpeg_data(std::string_view address) {
  constexpr std::string_view head = "data:image/jpeg;base64,";
  if (address.substr(0, head.size()) != head || address.size() == head.size()) return false;
  for (char c : address.substr(head.size())) {
    bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/' || c == '=';
    // Only the alphabet is checked, not the padding or whether the data decodes.
    if (!base64) return false;
  }
  return true;
}

std::string link(std::string_view address, std::string_view label_html,
                 std::string_view attributes) {
  // The attributes are dropped along with the link. Both they and the label go out unescaped, so
  // callers escape them.
  if (!is_web_address(address)) return std::string(label_html);
  std::string out = "<a href=\"" + esc(address) + "\" target=\"_blank\" rel=\"noopener\"";
  if (!attributes.empty()) out += " " + std::string(attributes);
  out += ">";
  out += label_html;
  out += "</a>";
  return out;
}

}  // namespace vt::channel
