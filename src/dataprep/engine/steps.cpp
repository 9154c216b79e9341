#include "dataprep/engine/steps.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/flatten.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/row_load.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/sql_step.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep {

namespace {

bool is_empty_value(const Json& value) { return value.is_null() || ((value.is_object() || value.is_array()) && value.empty()); }

// Source and destination settings as one object (a list gives its first element).
const Json& settings_object(const Json& settings) {
  static const Json empty = Json::object();
  const Json& s = settings.is_array() && !settings.empty() ? settings.front() : settings;
  return s.is_object() ? s : empty;
}

[[noreturn]] void not_installed(const std::string& what) {
  throw StepError("The " + what + " is not installed in this app build.");
}

void materialise(duck::Connection& connection, const std::string& table, const std::string& query) {
  connection.execute("CREATE TABLE " + q(table) + " AS " + query);
}

// Time-zone values become plain ones; the run's zone is UTC, so they keep their UTC clock time.
void make_zones_plain(duck::Connection& connection, const std::string& table) {
  std::string replacements;
  for (const auto& [name, type] : columns_of(connection, table)) {
    const std::string kind = text::ascii_upper(type);
    if (kind.find("WITH TIME ZONE") == std::string::npos) continue;
    std::string expression;
    if (kind.rfind("TIMESTAMP", 0) == 0) {
      expression = "CAST(" + q(name) + " AS TIMESTAMP)";
    } else if (kind.rfind("TIME", 0) == 0) {
      expression = "CAST(" + q(name) + " AS TIME)";
    } else {
      expression = "to_json(" + q(name) + ")";
    }
    if (!replacements.empty()) replacements += ", ";
    replacements += expression + " AS " + q(name);
  }
  if (replacements.empty()) return;
  connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * REPLACE (" + replacements + ") FROM " +
                     q(table));
}

Json load_source(RunContext& context, StepKind kind, const Json& settings, const std::string& out) {
  auto& connection = context.connection;
  const RowCap cap = context.preview ? RowCap(PREVIEW_ROWS) : std::nullopt;
  const auto& connectors = context.parts.connectors;
  Json note = Json::object();
  switch (kind) {
    case StepKind::rows_source: {
      const auto rows = settings.find("rows");
      const bool given = rows != settings.end() && !rows->is_null();
      if (given && !rows->is_array()) throw StepError("List the rows of this step as a list of objects.");
      static const Json no_rows = Json::array();
      load_rows(connection, out, given ? *rows : no_rows, context.run_folder);  // never a copy
      note["rows_read"] = row_count(connection, out);
      return note;
    }
    case StepKind::file_source: {
      std::string path;
      for (const char* key : {"path", "file"}) {
        if (settings.contains(key) && !text_form(settings[key]).empty()) {
          path = text_form(settings[key]);
          break;
        }
      }
      if (path.empty()) throw StepError("Pick the file to read.");
      if (!connectors.read_file) not_installed("file connector");
      connectors.read_file(connection, out, path, settings, cap, context.run_folder);
      note["rows_read"] = row_count(connection, out);
      return note;
    }
    case StepKind::database_source:
      if (!connectors.read_database) not_installed("database connector");
      connectors.read_database(connection, out, settings, cap, context.run_folder);
      note["rows_read"] = row_count(connection, out);
      return note;
    default: {
      if (!connectors.fetch) not_installed("HTTP connector");
      FetchResult fetched = connectors.fetch(settings, context.preview, cap);
      load_rows(connection, out, fetched.rows, context.run_folder);
      note = fetched.note.is_object() ? fetched.note : Json::object();
      note["rows_read"] = fetched.rows.size();
      const Json unroll = settings.contains("unroll_by") ? settings["unroll_by"] : Json(nullptr);
      if (!text_form(unroll).empty()) {
        const std::string raw = out + "__raw";
        connection.execute("ALTER TABLE " + q(out) + " RENAME TO " + q(raw));
        run_flatten(connection, raw, out, Json{{"unroll_by", unroll}}, context.run_folder);
      }
      return note;
    }
  }
}

bool is_base_table(duck::Connection& connection, const std::string& name) {
  auto statement = connection.prepare("SELECT count(*) FROM duckdb_tables() WHERE table_name = ?");
  statement.bind_text(1, name);
  const Json count = statement.execute().first_value();
  return count.is_number() && count.get<std::int64_t>() > 0;
}

Json write_destination(RunContext& context, StepKind kind, const Json& settings, const std::string& input,
                       const std::string& out) {
  auto& connection = context.connection;
  const std::int64_t n = row_count(connection, input);
  // The view reads the rows in the order they were stored, which the run's settings would
  // otherwise leave free; connectors write from it, so a sorted table is written sorted.
  connection.execute("CREATE OR REPLACE VIEW " + q(out) + " AS SELECT * FROM " + q(input) +
                     (is_base_table(connection, input) ? " ORDER BY rowid" : ""));
  // A connector this build lacks fails the step in a preview as in a run, so that a preview
  // never shows a step done that the run cannot do.
  const auto& connectors = context.parts.connectors;
  if (kind == StepKind::file_destination && !connectors.write_file) not_installed("file connector");
  if (kind == StepKind::database_destination && !connectors.write_database) not_installed("database connector");
  if (kind == StepKind::http_destination && !connectors.send) not_installed("HTTP connector");
  Json note = Json::object();
  if (context.preview) {
    note["rows_in"] = n;
    note["would_write"] = n;
    note["skipped"] = "preview: nothing is written";
    return note;
  }
  if (kind == StepKind::file_destination) {
    note = connectors.write_file(connection, out, settings);
  } else if (kind == StepKind::database_destination) {
    note = connectors.write_database(connection, out, settings, context.run_folder);
  } else {
    note = connectors.send(connection, out, settings);
  }
  if (!note.is_object()) note = Json::object();
  note["rows_in"] = n;
  return note;
}

// What one pass over a transform chain made, so that a pass given up can be undone.
struct Made {
  std::vector<std::pair<std::string, bool>> objects;  // name, true for a view
};

// The values each check finds that did not convert. Checks that say how their value is given
// and converted are counted together in one scan of the input, each conversion worked out once
// per row; any other check runs its own count.
std::vector<std::int64_t> count_failures(duck::Connection& connection, const std::string& input,
                                         const std::vector<CastCheck>& checks) {
  std::vector<std::int64_t> counts;
  const bool together = !checks.empty() && std::all_of(checks.begin(), checks.end(), [](const CastCheck& check) {
    return !check.given.empty() && !check.conversion.empty();
  });
  if (!together) {
    for (const auto& check : checks) {
      const Json count = connection.query(check.count_sql).first_value();
      counts.push_back(count.is_number() ? count.get<std::int64_t>() : 0);
    }
    return counts;
  }
  std::string values, tallies;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const std::string given = q("given_" + std::to_string(i)), converted = q("converted_" + std::to_string(i));
    values += std::string(i ? ", " : "") + "(" + checks[i].given + ") AS " + given + ", (" + checks[i].conversion +
              ") AS " + converted;
    tallies += std::string(i ? ", " : "") + "count(*) FILTER (WHERE " + given + " AND " + converted + " IS NULL)";
  }
  const auto row = connection.query("SELECT " + tallies + " FROM (SELECT " + values + " FROM " + q(input) + ")")
                       .fetch_lists();
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Json& count = row.at(0).at(i);
    counts.push_back(count.is_number() ? count.get<std::int64_t>() : 0);
  }
  return counts;
}

// After a cast: count the values that did not convert and, by the statements' `on_error`,
// leave them empty, put their rows aside, or fail the step.
Json cast_report(RunContext& context, const Json& value, const std::string& input, const std::string& target,
                 const Columns& columns, bool target_is_view, const std::vector<CastCheck>& checks,
                 const std::vector<std::int64_t>& counts) {
  const auto& transforms = context.parts.transforms;
  auto& connection = context.connection;
  std::string mode = "null";
  for (const auto& statement : statement_list(value)) {
    if (!statement.contains("on_error")) continue;
    // Only " \t\r\n" are trimmed here, not \f and \v (so not text::trim).
    const std::string word = text::ascii_lower(text::trim_chars(text_form(statement["on_error"]), " \t\r\n"));
    if (word == "aside" || word == "fail") mode = word;
  }
  Json bad = Json::object();
  std::string conditions;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const auto& check = checks[i];
    if (counts[i] <= 0) continue;
    bad[check.column] = counts[i];
    if (!conditions.empty()) conditions += " OR ";
    conditions += check.condition;
  }
  if (bad.empty()) return Json::object();
  std::int64_t total = 0;
  std::string listed;
  for (const auto& [column, count] : bad.items()) {
    total += count.get<std::int64_t>();
    if (!listed.empty()) listed += ", ";
    listed += column + " (" + std::to_string(count.get<std::int64_t>()) + ")";
  }
  Json note = Json::object();
  if (mode == "fail") {
    throw StepError(std::to_string(total) + " value(s) could not be converted: " + listed +
                    ". Fix the data or set the cast to put them aside.");
  }
  if (mode == "aside") {
    const std::string rejected = target + "__rejected";
    const std::string keep = target + "__keep";
    connection.execute("CREATE TABLE " + q(rejected) + " AS SELECT * FROM " + q(input) + " WHERE " + conditions);
    connection.execute("CREATE OR REPLACE TABLE " + q(keep) + " AS SELECT * FROM " + q(input) + " WHERE NOT (" +
                       conditions + ")");
    const std::string recast = transforms.builders.at("cast")(keep, value, columns);
    if (target_is_view) {
      connection.execute("CREATE OR REPLACE VIEW " + q(target) + " AS " + recast);
    } else {
      connection.execute("CREATE OR REPLACE TABLE " + q(target) + " AS " + recast);
    }
    note["rejected"] = total;
    note["rejected_by_column"] = bad;
    note["rejected_rows"] = Json(connection.query("SELECT * FROM " + q(rejected) + " LIMIT 20").fetch_objects());
  } else {
    note["could_not_convert"] = total;
    note["could_not_convert_by_column"] = bad;
  }
  return note;
}

// Drops what a given-up pass made, latest first; what cannot be dropped is left for the next
// pass to report when it makes that name again.
void drop_made(duck::Connection& connection, const Made& made) {
  for (auto it = made.objects.rbegin(); it != made.objects.rend(); ++it) {
    try {
      connection.execute(std::string(it->second ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ") + q(it->first));
    } catch (const duck::Error&) {
    }
  }
}

// A chain whose views may give other values each time they are read (random values, new ids,
// the clock) runs as tables: its cast report and flatten read their input more than once, and
// every reading must see the same rows. Words of the database's volatile functions; a literal
// that holds one only costs the chain its views.
bool may_vary(const std::string& sql) {
  const std::string lower = text::ascii_lower(sql);
  for (const char* word : {"random", "uuid", "now", "current", "today", "nextval", "currval", "setseed",
                           "transaction_timestamp"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

struct NeedsTables : std::runtime_error {
  NeedsTables() : std::runtime_error("the chain runs as tables") {}
};

// One pass over the chain. With `as_views`, every result but the last is a view over the one
// before, so the last operation's table comes from one query that DuckDB plans as a whole and
// no rows are stored between operations; the intermediate names still read as before.
Json run_chain(RunContext& context, const std::vector<std::pair<std::string, Json>>& entries,
               const std::string& input, const std::string& out, bool as_views, Made& made) {
  auto& connection = context.connection;
  Json note = Json::object();
  std::string current = input;
  std::string viewed;  // the queries of the views since the last table
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& [key, value] = entries[i];
    const bool last = i + 1 == entries.size();
    const std::string target = last ? out : out + "__" + std::to_string(i);
    const Columns columns = columns_of(connection, current);
    if ((key == "flatten" || key == "cast") && may_vary(viewed)) throw NeedsTables();
    if (key == "flatten") {
      viewed.clear();
      made.objects.emplace_back(target, false);
      run_flatten(connection, current, target, value, context.run_folder);
    } else {
      const auto builder = context.parts.transforms.builders.find(key);
      if (builder == context.parts.transforms.builders.end() || !builder->second) not_installed(key + " transform");
      const bool view = as_views && !last;
      const std::string query = builder->second(current, value, columns);
      made.objects.emplace_back(target, view);
      connection.execute(std::string(view ? "CREATE VIEW " : "CREATE TABLE ") + q(target) + " AS " + query);
      viewed = view ? viewed + query + "\n" : std::string();
      const auto& failures = context.parts.transforms.cast_failures;
      if (key == "cast" && failures) {
        const auto checks = failures(current, value, columns);
        made.objects.emplace_back(target + "__keep", false);
        made.objects.emplace_back(target + "__rejected", false);
        note.update(cast_report(context, value, current, target, columns, view, checks,
                                count_failures(connection, current, checks)));
      }
    }
    current = target;
  }
  return note;
}

Json run_transforms(RunContext& context, const Json& activity, const std::string& input, const std::string& out) {
  const auto entries = operation_entries(activity);
  if (entries.empty()) throw StepError("This step has nothing to do yet. Pick what it should change.");
  if (entries.size() == 1) {
    Made made;
    return run_chain(context, entries, input, out, false, made);
  }
  Made made;
  try {
    return run_chain(context, entries, input, out, true, made);
  } catch (const std::exception&) {
    // A chain that fails as one query (or that DuckDB cannot hold as views, such as a pivot
    // over values read from the data) runs again one table at a time, so that it fails, or
    // succeeds, with the same words and in the same operation as one table after another.
    drop_made(context.connection, made);
  }
  Made again;
  return run_chain(context, entries, input, out, false, again);
}

}  // namespace

Json run_step(RunContext& context, const Json& activity) {
  const std::string id = step_id(activity);
  const StepKind kind = step_kind(step_type(activity));
  const auto dependencies = step_dependencies(activity);
  const Json& settings = step_settings(activity);
  const std::string& out = context.tables.at(id);
  auto& connection = context.connection;

  if (is_source(kind)) {
    Json note = load_source(context, kind, settings_object(settings), out);
    make_zones_plain(connection, out);
    return note;
  }
  if (is_destination(kind)) {
    if (dependencies.empty()) throw StepError("Connect this step to the data it should save.");
    return write_destination(context, kind, settings_object(settings), context.tables.at(dependencies.front()), out);
  }
  const auto& transforms = context.parts.transforms;
  switch (kind) {
    case StepKind::join: {
      if (dependencies.size() < 2) throw StepError("Pick the other step to join with.");
      if (!transforms.join) not_installed("join step");
      const Json& operations = step_operations(activity);
      const Json& statements =
          operations.contains("join") && !is_empty_value(operations["join"]) ? operations["join"] : settings;
      const std::string& first = context.tables.at(dependencies[0]);
      const std::string& second = context.tables.at(dependencies[1]);
      materialise(connection, out,
                  transforms.join(first, second, statements, columns_of(connection, first),
                                  columns_of(connection, second)));
      return Json::object();
    }
    case StepKind::append: {
      if (dependencies.empty()) throw StepError("Connect the tables to stack.");
      if (!transforms.append) not_installed("append step");
      std::vector<std::string> tables;
      for (const auto& dependency : dependencies) tables.push_back(context.tables.at(dependency));
      materialise(connection, out, transforms.append(tables));
      return Json::object();
    }
    case StepKind::sql: {
      if (dependencies.empty()) throw StepError("Connect this step to the data it should query.");
      const Json& operations = step_operations(activity);
      const Json& query_settings =
          is_empty_value(settings) && operations.contains("sql") ? operations["sql"] : settings;
      std::vector<std::pair<std::string, std::string>> inputs;
      for (const auto& dependency : dependencies) inputs.emplace_back(dependency, context.tables.at(dependency));
      run_sql_step(connection, out, query_settings, inputs);
      return Json::object();
    }
    default:
      if (dependencies.empty()) throw StepError("Connect this step to the data it should change.");
      return run_transforms(context, activity, context.tables.at(dependencies.front()), out);
  }
}

}  // namespace vt::dataprep
