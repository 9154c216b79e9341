/*
 * Shared helpers that read loosely filled JSON statements and turn column names into SQL. Lookups
 * go through first_given, so null and empty text count as missing wherever it is used. Column
 * names are matched exactly, case included, against the input's column list. Builders that change
 * columns collect entries with set_replacement and then hand them to project, which writes the
 * final SELECT.
 */
#include "dataprep/ops/statement_reading.hpp"

#include <cmath>
#include <cstdlib>

#include "common/text.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep {

namespace {

// Caps the column list in the error message so that a very wide table keeps it readable.
constexpr std::size_t kListedColumns = 30;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Json first_given(const Json& statement, std::initializer_list<const char*> keys) {
  if (!statement.is_object()) return nullptr;
  for (const char* key : keys) {
    const auto it = statement.find(key);
    if (it == statement.end() || it->is_null()) continue;
    // Only empty text is skipped; 0, false and an empty list count as given.
    if (it->is_string() && it->get_ref<const std::string&>().empty()) continue;
    return *it;
  }
  return nullptr;
}

bool is_given(const Json& statement, const char* key) { return !first_given(statement, {key}).is_null(); }

bool has_column(const Columns& columns, std::string_view name) {
  for (const auto& column : columns) {
    if (column.first == name) return true;
  }
  return false;
}

std::string column_ref(const Columns& columns, const std::string& name) {
  // The whole name is tried first, so a column whose own name contains a dot is quoted as one name
  // and not split into a path.
  if (has_column(columns, name)) return q(name);
  const auto dot = name.find('.');
  // Only the part before the first dot is checked: "address.city" needs a column address, while a
  // wrong field shows up when the query runs.
  if (dot != std::string::npos && has_column(columns, std::string_view(name).substr(0, dot))) return qpath(name);
  std::vector<std::string> listed;
  for (const auto& column : columns) {
    if (listed.size() == kListedColumns) break;
    if (column.first != kPlaceholderColumn) listed.push_back(column.first);
  }
  throw StepError("There is no column called \"" + name + "\". Columns here: " + join_text(listed, ", "));
}

std::string column_type(const Columns& columns, std::string_view name) {
  for (const auto& column : columns) {
    if (column.first == name) return column.second;
  }
  return "VARCHAR";
}

std::vector<std::string> names_of(const Json& value) {
  std::vector<std::string> names;
  if (value.is_array()) {
    for (const auto& item : value) {
      std::string name = text_form(item);
      if (!name.empty()) names.push_back(std::move(name));
    }
  } else if (!value.is_null()) {
    std::string name = text_form(value);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

bool flag_of(const Json& statement, const char* key, bool absent) {
  // The contains test must precede the [] reads, since [] with a missing key on a const JSON
  // object is undefined behaviour.
  if (!statement.is_object() || !statement.contains(key) || statement[key].is_null()) return absent;
  const Json& value = statement[key];
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  const std::string word = text::ascii_lower(text::trim(text_form(value)));
  // Empty text is false here, not absent, unlike under the first-given rule.
  return !(word.empty() || word == "false" || word == "no" || word == "off" || word == "0");
}

std::optional<long long> whole_number(const Json& value) {
  // Integers skip the double below, which could not hold every value above 2^53 exactly.
  if (value.is_number_integer()) return value.get<long long>();
  if (!is_number(value)) return std::nullopt;
  std::string text;
  for (char c : text::trim(text_form(value))) {
    // strtod stops at an underscore, so "1_000" would otherwise read as 1.
    if (c != '_') text.push_back(c);
  }
  // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
  const double number = std::trunc(std::strtod(text.c_str(), nullptr));
  // Whole doubles below 2^63 in magnitude convert exactly.
  if (!std::isfinite(number) || std::fabs(number) >= 9223372036854775808.0) return std::nullopt;
  return static_cast<long long>(number);
}

Json first_statement(const Json& value) {
  const auto list = statement_list(value);
  return list.empty() ? Json::object() : list.front();
}

void set_replacement(Replacements& replacements, const std::string& column, std::string expression,
                     std::string name) {
  // Keeps at most one entry per column, which lets find_replacement stop at its first match.
  for (auto& replacement : replacements) {
    if (replacement.column == column) {
      replacement.expression = std::move(expression);
      replacement.name = std::move(name);
      return;
    }
  }
  replacements.push_back({column, std::move(expression), std::move(name)});
}

// The pointer leads into the vector, so it must not be used after another set_replacement, which
// may move the entries.
const Replacement* find_replacement(const Replacements& replacements, const std::string& column) {
  for (const auto& replacement : replacements) {
    if (replacement.column == column) return &replacement;
  }
  return nullptr;
}

std::string project(const std::string& table, const Columns& columns, const Replacements& replacements) {
  if (replacements.empty()) return "SELECT * FROM " + q(table);
  std::vector<std::string> parts;
  for (const auto& [name, type] : columns) {
    const Replacement* replacement = find_replacement(replacements, name);
    // With columns a and b, replacing a under its own name gives "expr AS a, b"; replacing it
    // under the name c gives "a, b, expr AS c".
    if (replacement != nullptr && replacement->name == name) {
      parts.push_back(replacement->expression + " AS " + q(name));
    } else {
      parts.push_back(q(name));
    }
  }
  for (const auto& replacement : replacements) {
    if (replacement.name != replacement.column) parts.push_back(replacement.expression + " AS " + q(replacement.name));
  }
  return "SELECT " + join_text(parts, ", ") + " FROM " + q(table);
}

std::string title_text(std::string_view text) {
  std::string out;
  bool after_letter = false;
  for (char c : text) {
    // Digits and underscores start a new word: "q1sales" becomes "Q1Sales". Bytes outside ASCII
    // are copied unchanged and also count as non-letters.
    if (is_letter(c)) {
      out += after_letter ? text::ascii_lower(c) : text::ascii_upper(c);
      after_letter = true;
    } else {
      out += c;
      after_letter = false;
    }
  }
  return out;
}

std::string join_text(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace vt::dataprep
