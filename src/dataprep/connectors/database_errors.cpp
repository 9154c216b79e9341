/*
 * Turns a driver's raw error into a sentence for the user. The message is first stripped to one
 * line with its passwords hidden, then a lowercase copy is tested against groups of known phrases.
 * The first group that matches decides the answer, so the order of the tests matters.
 */
#include "dataprep/connectors/database_errors.hpp"

#include <cctype>
#include <initializer_list>
#include <string_view>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "dataprep/connectors/database_url.hpp"

namespace vt::dataprep::connectors {

namespace {

bool holds_any(const std::string& text, std::initializer_list<std::string_view> words) {
  for (auto word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string plain_error(const std::string& message) {
  std::string line = safe_url(message);
  // With no line break, find gives npos and substr keeps the whole text.
  line = line.substr(0, line.find('\n'));
  line = vt::text::trim(line);
  // "(1045) Access denied" is cut to "Access denied"; an opening bracket that is never closed is
  // left in place.
  if (!line.empty() && line.front() == '(') {
    const auto close = line.find(')');
    if (close != std::string::npos) line = vt::text::trim(line.substr(close + 1));
  }
  // This copy is for matching alone. Answers that quote the driver use line, which keeps the
  // letter case of names.
  std::string folded = line;
  for (auto& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (holds_any(folded, {"password authentication failed", "access denied", "login failed"})) {
    return "The user name or password was refused.";
  }
  if (holds_any(folded, {"could not connect", "can't connect", "connection refused", "timed out", "timeout", "unable to connect"})) {
    return "Could not reach the database. Check the host, port and that it accepts connections from this computer.";
  }
  // Tested before the database phrases: relation "database_log" does not exist holds both words
  // and is about a table.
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
  return utf8::first_bytes(line, 300);
}

}  // namespace vt::dataprep::connectors
