#include "dataprep/connectors/database_errors.hpp"

#include <cctype>
#include <initializer_list>
#include <string_view>

#include "common/utf8.hpp"
#include "common/white_space.hpp"
#include "dataprep/connectors/database_url.hpp"

namespace vt::dataprep::connectors {

namespace {

bool holds_any(const std::string& text, std::initializer_list<std::string_view> words) {
  for (auto word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// At most `limit` bytes, never ending inside a UTF-8 character.
std::string cut(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const auto [code, length] = utf8::decode_at(text, end);
    const std::size_t step = length == 0 ? 1 : length;
    if (end + step > limit) break;
    end += step;
  }
  return text.substr(0, end);
}

}  // namespace

std::string plain_error(const std::string& message) {
  std::string line = safe_url(message);
  line = line.substr(0, line.find('\n'));
  line = server::trim_white_space(line);
  if (!line.empty() && line.front() == '(') {
    const auto close = line.find(')');
    if (close != std::string::npos) line = server::trim_white_space(line.substr(close + 1));
  }
  std::string folded = line;
  for (auto& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (holds_any(folded, {"password authentication failed", "access denied", "login failed"})) {
    return "The user name or password was refused.";
  }
  if (holds_any(folded, {"could not connect", "can't connect", "connection refused", "timed out", "timeout", "unable to connect"})) {
    return "Could not reach the database. Check the host, port and that it accepts connections from this computer.";
  }
  if (holds_any(folded, {"relation", "table with name"}) && holds_any(folded, {"does not exist"})) {
    return "That table was not found. " + line;
  }
  // "does not exist" alone also ends messages about columns, functions, schemas and roles.
  if ((holds_any(folded, {"database"}) && holds_any(folded, {"does not exist"})) ||
      holds_any(folded, {"unknown database", "cannot open database"})) {
    return "The database name was not found on that server.";
  }
  if (holds_any(folded, {"no such table", "doesn't exist", "invalid object name"})) {
    return "That table was not found. " + line;
  }
  return cut(line, 300);
}

}  // namespace vt::dataprep::connectors
