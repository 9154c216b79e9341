/*
 * Carries out one step of a flow, chosen by the kind its type maps to. run_step takes the step's
 * own table name and those of the steps it depends on from the context's map, so the inputs must
 * already be filled. Sources load rows and then have their zoned columns rewritten; destinations
 * get a view over their input, from which a connector writes; joins, appends and SQL steps build a
 * table from several inputs; what remains goes to the transform chain. The work shares the run's
 * connection, and the returned note carries counts or reports, or is an empty object.
 */
#include "dataprep/engine/steps.hpp"

#include <algorithm>

#include "common/release_later.hpp"
#include "common/text.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/flatten.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/row_load.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/sql_step.hpp"
#include "dataprep/engine/step_error.hpp"
#include "dataprep/engine/transform_chain.hpp"

namespace vt::dataprep {

namespace {

// Null, {} and [] count as empty. A zero, false or a text does not, so such a value still wins
// over the fallback in the join and SQL cases.
bool is_empty_value(const Json& value) { return value.is_null() || ((value.is_object() || value.is_array()) && value.empty()); }

// Source and destination settings as one object (a list gives its first element).
const Json& settings_object(const Json& settings) {
  // Static because the function returns a reference, which a local object would not outlive. Null,
  // an empty list and a list that starts with something other than an object all end here.
  static const Json empty = Json::object();
  const Json& s = settings.is_array() && !settings.empty() ? settings.front() : settings;
  return s.is_object() ? s : empty;
}

// A plain CREATE TABLE, so a name already in use makes the statement fail instead of replacing
// rows. Only the table name is quoted here; the query goes in as it stands.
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
    // TIMESTAMP has to be tested before TIME, because "TIMESTAMP WITH TIME ZONE" starts with both
    // words and would otherwise lose its date.
    if (kind.rfind("TIMESTAMP", 0) == 0) {
      expression = "CAST(" + q(name) + " AS TIMESTAMP)";
    } else if (kind.rfind("TIME", 0) == 0) {
      expression = "CAST(" + q(name) + " AS TIME)";
    } else {
      // The zoned type sits inside another one here, such as STRUCT(at TIMESTAMP WITH TIME ZONE),
      // so there is no single plain type to cast to and the whole column becomes JSON.
      expression = "to_json(" + q(name) + ")";
    }
    if (!replacements.empty()) replacements += ", ";
    replacements += expression + " AS " + q(name);
  }
  // With no zoned column there is nothing to rewrite, and an empty REPLACE list would not be valid
  // SQL.
  if (replacements.empty()) return;
  // REPLACE keeps the names and positions of the columns, and those not listed pass through as
  // they are.
  connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * REPLACE (" + replacements + ") FROM " +
                     q(table));
}

// Fills `out` from the source and reports rows_read. Connectors get a cap of PREVIEW_ROWS in a
// preview and none in a run; rows listed in the step itself are loaded without a cap either way.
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
      // Being a const Json like *rows, this lets the conditional below give a reference to one of
      // the two; a temporary in its place would force a copy of the whole list.
      static const Json no_rows = Json::array();
      load_rows(connection, out, given ? *rows : no_rows, context.run_folder);  // never a copy
      note["rows_read"] = row_count(connection, out);
      return note;
    }
    case StepKind::file_source: {
      std::string path;
      // "path" is tried before "file", and a key whose text is empty is passed over, so the second
      // can still supply the path.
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
      // Taken before the rows are moved away on the next line, after which their size can no
      // longer be relied on.
      const std::size_t fetched_rows = fetched.rows.size();
      release_later(std::move(fetched.rows));
      note = fetched.note.is_object() ? fetched.note : Json::object();
      // Set after the connector's note is copied, so it replaces a rows_read given there. It
      // counts the records as fetched and is not updated when the unrolling below changes the
      // number of rows.
      note["rows_read"] = fetched_rows;
      const Json unroll = settings.contains("unroll_by") ? settings["unroll_by"] : Json(nullptr);
      if (!text_form(unroll).empty()) {
        const std::string raw = out + "__raw";
        // The loaded table gives up its name so that the flattened one can take it: s_orders
        // becomes s_orders__raw and is read to make a new s_orders. step_tables keeps "__raw"
        // names free by adding a digest to ids that hold "__".
        connection.execute("ALTER TABLE " + q(out) + " RENAME TO " + q(raw));
        run_flatten(connection, raw, out, Json{{"unroll_by", unroll}}, context.run_folder);
      }
      return note;
    }
  }
}

// duckdb_tables() lists tables but not views, so a view gives 0 and false. The difference matters
// to write_destination, because a view has no rowid to sort by.
bool is_base_table(duck::Connection& connection, const std::string& name) {
  auto statement = connection.prepare("SELECT count(*) FROM duckdb_tables() WHERE table_name = ?");
  statement.bind_text(1, name);
  const Json count = statement.execute().first_value();
  return count.is_number() && count.get<std::int64_t>() > 0;
}

// The view `out` is made before the preview returns, so a step that depends on this destination
// finds rows to read in a preview as well as in a run.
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
  // The return has to stay ahead of the connector calls below, since they are what writes or sends
  // data.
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
  // A connector may answer with something other than an object; it is replaced so that rows_in can
  // be set on it.
  if (!note.is_object()) note = Json::object();
  note["rows_in"] = n;
  return note;
}

}  // namespace

Json run_step(RunContext& context, const Json& activity) {
  const std::string id = step_id(activity);
  const StepKind kind = step_kind(step_type(activity));
  const auto dependencies = step_dependencies(activity);
  const Json& settings = step_settings(activity);
  // at() throws std::out_of_range for an unknown id, so the map must hold this step and each
  // dependency looked up below before the step runs.
  const std::string& out = context.tables.at(id);
  auto& connection = context.connection;

  if (is_source(kind)) {
    Json note = load_source(context, kind, settings_object(settings), out);
    // Runs after the load, unrolling included, so it sees the final columns of `out`.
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
      // The "join" entry of the operations wins when it holds something; otherwise the whole
      // settings object is handed to the builder.
      const Json& statements =
          operations.contains("join") && !is_empty_value(operations["join"]) ? operations["join"] : settings;
      // The order of the dependencies decides the sides: the first is the builder's first table
      // and the second its second. Each table's columns are passed in the same order.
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
      // Tables reach the builder in the order of the dependencies, and a single one is accepted.
      for (const auto& dependency : dependencies) tables.push_back(context.tables.at(dependency));
      materialise(connection, out, transforms.append(tables));
      return Json::object();
    }
    case StepKind::sql: {
      if (dependencies.empty()) throw StepError("Connect this step to the data it should query.");
      const Json& operations = step_operations(activity);
      // The precedence is the reverse of the join's: settings win unless they are empty, and only
      // then is the "sql" entry of the operations used.
      const Json& query_settings =
          is_empty_value(settings) && operations.contains("sql") ? operations["sql"] : settings;
      // Each pair is a step id and its table, such as "Orders 1" with s_Orders_1, because the id
      // itself may not be the table's name.
      std::vector<std::pair<std::string, std::string>> inputs;
      for (const auto& dependency : dependencies) inputs.emplace_back(dependency, context.tables.at(dependency));
      run_sql_step(connection, out, query_settings, inputs);
      return Json::object();
    }
    // The remaining kinds are transform chains, which read the table of the first dependency only.
    default:
      if (dependencies.empty()) throw StepError("Connect this step to the data it should change.");
      return run_transforms(context, activity, context.tables.at(dependencies.front()), out);
  }
}

}  // namespace vt::dataprep
