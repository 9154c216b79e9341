#include "dataprep/engine/sql_step.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <vector>

#include "common/text.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/sql_parser.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/engine/table_names.hpp"

namespace vt::dataprep {

namespace {


std::string first_word(const std::string& query) {
  const std::string_view rest = text::trim_view(query);
  std::size_t end = 0;
  while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_')) ++end;
  return text::ascii_lower(rest.substr(0, end));
}

bool is_writing_word(const std::string& word) {
  static const std::array<const char*, 13> words = {"insert", "update", "delete",  "drop", "create", "alter", "attach",
                                                    "copy",   "export", "install", "load", "set",    "pragma"};
  return std::any_of(words.begin(), words.end(), [&word](const char* w) { return word == w; });
}

// The view names that ids differing only in letter case (or in characters a name cannot hold)
// would share; each with the ids that give it, in input order.
std::map<std::string, std::vector<std::size_t>> shared_view_names(
    const std::vector<std::pair<std::string, std::string>>& inputs) {
  std::map<std::string, std::vector<std::size_t>> users;  // folded view name -> input indexes
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto& indexes = users[text::ascii_lower("step_" + sanitize_id(inputs[i].first))];
    const bool same_id = !indexes.empty() && inputs[indexes.front()].first == inputs[i].first;
    if (!same_id) indexes.push_back(i);
  }
  std::map<std::string, std::vector<std::size_t>> shared;
  for (auto& [name, indexes] : users)
    if (indexes.size() > 1) shared.emplace(name, std::move(indexes));
  return shared;
}

// Whether `text` holds `word` with no letter, digit or "_" right before or after it.
bool names_word(const std::string& text, const std::string& word) {
  const auto is_name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_name_char(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !is_name_char(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// "A and a" / "A, a and a_": items joined for a sentence.
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// The sentence for a query that names a view that several of its inputs would share.
std::string shared_view_sentence(const std::vector<std::pair<std::string, std::string>>& inputs,
                                 const std::vector<std::size_t>& indexes) {
  std::vector<std::string> ids, views;
  bool only_case = true;
  for (const std::size_t i : indexes) {
    ids.push_back(inputs[i].first);
    views.push_back("input_" + std::to_string(i + 1));
    only_case = only_case && text::ascii_lower(inputs[i].first) == text::ascii_lower(inputs[indexes.front()].first);
  }
  const std::string how = only_case ? " differ only in letter case"
                                    : " give the same name " + text::ascii_lower("step_" + sanitize_id(ids.front()));
  return "Steps " + listed(ids) + how + ", so use " + listed(views) + " for them.";
}

// One SELECT, told by the parser alone; or, for a text without any ";" (so one statement as
// the user wrote it), the expansion of a PIVOT, which is planned on a database of its own that
// can reach no file, beside empty tables shaped like the views. Nothing of a refused text runs.
void check_query(duck::Connection& connection, const std::string& query,
                 const std::vector<std::pair<std::string, std::string>>& views) {
  const std::size_t count = statement_count(query);
  if (count == 0) throw StepError("Type the SQL. The input is a table called data.");
  if (count == 1) {
    if (!parses_as_select(query)) throw StepError("Only SELECT queries run here.");
    return;
  }
  if (query.find(';') != std::string::npos) {
    throw StepError("Only one SELECT query runs here. Remove the other statements.");
  }
  std::vector<std::pair<std::string, Columns>> shapes;
  for (const auto& [view, table] : views) shapes.emplace_back(view, columns_of(connection, table));
  if (!expands_to_select(query, shapes)) throw StepError("Only SELECT queries run here.");
}

}  // namespace

std::string sql_step_query(const Json& settings) {
  const Json& s = settings.is_array() && !settings.empty() ? settings.front() : settings;
  std::string query;
  if (s.is_object()) {
    for (const char* key : {"query", "sql"}) {
      if (s.contains(key) && !text_form(s[key]).empty()) {
        query = text_form(s[key]);
        break;
      }
    }
  }
  query = text::trim(query);
  while (!query.empty() && query.back() == ';') query.pop_back();
  return query;
}

void run_sql_step(duck::Connection& connection, const std::string& out, const Json& settings,
                  const std::vector<std::pair<std::string, std::string>>& inputs) {
  const std::string query = sql_step_query(settings);
  if (query.empty()) throw StepError("Type the SQL. The input is a table called data.");
  if (is_writing_word(first_word(query))) throw StepError("Only SELECT queries run here.");

  // step_<id> names compare without case, so ids such as A and a would share one; such a name
  // is left out rather than made to show the wrong step.
  const auto shared = shared_view_names(inputs);
  std::vector<std::pair<std::string, std::string>> views = {{"data", inputs.front().second}};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    views.emplace_back("input_" + std::to_string(i + 1), inputs[i].second);
    const std::string name = "step_" + sanitize_id(inputs[i].first);
    if (shared.count(text::ascii_lower(name)) == 0) views.emplace_back(name, inputs[i].second);
  }
  for (const auto& [name, indexes] : shared) connection.execute("DROP VIEW IF EXISTS " + q(name));
  for (const auto& [name, table] : views)
    connection.execute("CREATE OR REPLACE VIEW " + q(name) + " AS SELECT * FROM " + q(table));

  check_query(connection, query, views);
  const std::string create = "CREATE TABLE " + q(out) + " AS " + query;
  // The wrapped text must still be the same statements; anything else is refused unrun.
  if (statement_count(create) != statement_count(query)) {
    throw StepError("Only one SELECT query runs here. Remove the other statements.");
  }
  try {
    connection.execute(create);
  } catch (const duck::Error& error) {
    const std::string message = text::ascii_lower(error.what());
    for (const auto& [name, indexes] : shared)
      if (names_word(message, name)) throw StepError(shared_view_sentence(inputs, indexes));
    throw;
  }
}

}  // namespace vt::dataprep
