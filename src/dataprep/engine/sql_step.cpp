#include "dataprep/engine/sql_step.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <map>

#include "common/text.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/engine/table_names.hpp"

namespace vt::dataprep {

namespace {

using duck::StatementKind;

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

// One SELECT; or, for a text without any ";" (so one statement as the user wrote it), the
// expansion of a PIVOT: the CREATE TYPE statements of its value lists, then the query that needs
// them (which cannot be planned before they have run). A lone statement that cannot be planned
// throws the database's reason (a missing column, say); nothing of the text runs.
void check_statements(const std::vector<duck::Statement>& statements, const std::string& query) {
  if (statements.empty()) throw StepError("Type the SQL. The input is a table called data.");
  if (statements.size() == 1) {
    if (statements.front().kind == StatementKind::unprepared) throw duck::Error(statements.front().error);
    if (statements.front().kind != StatementKind::select) throw StepError("Only SELECT queries run here.");
    return;
  }
  const bool pivot = query.find(';') == std::string::npos && statements.back().kind == StatementKind::unprepared &&
                     std::all_of(statements.begin(), statements.end() - 1,
                                 [](const duck::Statement& s) { return s.kind == StatementKind::create; });
  if (!pivot) throw StepError("Only one SELECT query runs here. Remove the other statements.");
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

  auto view = [&connection](const std::string& name, const std::string& table) {
    connection.execute("CREATE OR REPLACE VIEW " + q(name) + " AS SELECT * FROM " + q(table));
  };
  view("data", inputs.front().second);
  // step_<id> names compare without case, so ids such as A and a would share one; such a name
  // is left out rather than made to show the wrong step.
  std::map<std::string, std::string> owner;  // folded view name -> id
  std::map<std::string, bool> ambiguous;
  for (const auto& [id, table] : inputs) {
    const std::string name = text::ascii_lower("step_" + sanitize_id(id));
    const auto [it, fresh] = owner.emplace(name, id);
    if (!fresh && it->second != id) ambiguous[name] = true;
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& [id, table] = inputs[i];
    view("input_" + std::to_string(i + 1), table);
    const std::string name = "step_" + sanitize_id(id);
    if (ambiguous.count(text::ascii_lower(name)) != 0) {
      connection.execute("DROP VIEW IF EXISTS " + q(name));
    } else {
      view(name, table);
    }
  }

  const auto statements = connection.statements_of(query);
  check_statements(statements, query);
  const std::string create = "CREATE TABLE " + q(out) + " AS " + query;
  // The wrapped text must still be the same statements; anything else is refused unrun.
  if (connection.statements_of(create).size() != statements.size()) {
    throw StepError("Only one SELECT query runs here. Remove the other statements.");
  }
  connection.execute(create);
}

}  // namespace vt::dataprep
