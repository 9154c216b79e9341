#include "dataprep/engine/transform_chain.hpp"

#include <algorithm>
#include <functional>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "common/text_pattern.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/flatten.hpp"
#include "dataprep/engine/flow.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep {

namespace {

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

// What a cast does with values that do not convert: "null" (leave them empty), "aside" or
// "fail"; the last statement that names one of the last two decides.
std::string cast_error_mode(const Json& value) {
  std::string mode = "null";
  for (const auto& statement : statement_list(value)) {
    if (!statement.contains("on_error")) continue;
    // Only " \t\r\n" are trimmed here, not \f and \v (so not text::trim).
    const std::string word = text::ascii_lower(text::trim_chars(text_form(statement["on_error"]), " \t\r\n"));
    if (word == "aside" || word == "fail") mode = word;
  }
  return mode;
}

// After a cast: count the values that did not convert and, by the statements' `on_error`,
// leave them empty, put their rows aside, or fail the step.
Json cast_report(RunContext& context, const Json& value, const std::string& input, const std::string& target,
                 const Columns& columns, bool target_is_view, const std::vector<CastCheck>& checks,
                 const std::vector<std::int64_t>& counts) {
  const auto& transforms = context.parts.transforms;
  auto& connection = context.connection;
  const std::string mode = cast_error_mode(value);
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
// the clock) or other rows (which row of a key a window or a dedupe keeps, the order first,
// last and joined text take, any limit or sample) runs as tables: its cast report and flatten
// read their input more than once, and every reading must see the same rows. Words of such
// functions and clauses; a literal or a name that holds one only costs the chain its views.
bool may_vary(const std::string& sql) {
  static const TextPattern varying(
      R"((?:random|uuid|now|current|today|nextval|currval|setseed|transaction_timestamp))"
      R"(|\b(?:over|first|last|list|string_agg|array_agg|group_concat|any_value|arbitrary)\s*\()"
      R"(|\b(?:qualify|limit|sample)\b)",
      true);
  return varying.found_in(sql);
}

struct NeedsTables : std::runtime_error {
  NeedsTables() : std::runtime_error("the chain runs as tables") {}
};

// The report of one cast of a chain, waiting for its failure counts.
struct CastToReport {
  Json value;
  std::string input;
  std::string target;
  Columns columns;
  bool target_is_view = false;
  std::vector<CastCheck> checks;
};

// Runs `work` on the run's connection while the failure counts of `casts` are taken, in order,
// on the side connection: both read the same committed tables and views, and the database
// shares its threads between them. The counts come back in the order of `casts`.
std::vector<std::vector<std::int64_t>> count_beside(RunContext& context, const std::vector<CastToReport>& casts,
                                                    const std::function<void()>& work) {
  if (casts.empty()) {
    work();
    return {};
  }
  auto counting = std::async(std::launch::async, [&context, &casts] {
    std::vector<std::vector<std::int64_t>> counts;
    for (const auto& cast : casts) counts.push_back(count_failures(context.side, cast.input, cast.checks));
    return counts;
  });
  try {
    work();
  } catch (...) {
    counting.wait();  // the side connection is free again before anything else uses it
    throw;
  }
  return counting.get();
}

bool any_failure(const std::vector<std::int64_t>& counts) {
  return std::any_of(counts.begin(), counts.end(), [](std::int64_t count) { return count > 0; });
}

// One pass over the chain. With `as_views`, every result but the last is a view over the one
// before, so the last operation's table comes from one query that DuckDB plans as a whole and
// no rows are stored between operations; the intermediate names still read as before.
//
// The failure counts of a cast are taken beside the query that makes a table: its own when the
// cast makes one, else the last operation's. A cast whose values must be put aside or fail the
// step changes what the operations after it read, so a pass of views that finds such values is
// given up (NeedsTables), and the pass of tables reports them where they occur.
Json run_chain(RunContext& context, const std::vector<std::pair<std::string, Json>>& entries,
               const std::string& input, const std::string& out, bool as_views, Made& made) {
  auto& connection = context.connection;
  Json note = Json::object();
  std::string current = input;
  std::string viewed;                    // the queries of the views since the last table
  std::vector<CastToReport> behind_views;  // casts made as views, counted with the last table
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].first;
    const Json& value = entries[i].second;  // not a structured binding: a lambda below takes it
    const bool last = i + 1 == entries.size();
    const std::string target = last ? out : out + "__" + std::to_string(i);
    const Columns columns = columns_of(connection, current);
    if ((key == "flatten" || key == "cast") && may_vary(viewed)) throw NeedsTables();
    std::vector<CastToReport> counted_now = last ? std::move(behind_views) : std::vector<CastToReport>();
    std::function<void()> make;
    bool view = false;
    if (key == "flatten") {
      viewed.clear();
      made.objects.emplace_back(target, false);
      make = [&] { run_flatten(connection, current, target, value, context.run_folder); };
    } else {
      const auto builder = context.parts.transforms.builders.find(key);
      if (builder == context.parts.transforms.builders.end() || !builder->second) not_installed(key + " transform");
      view = as_views && !last;
      const std::string query = builder->second(current, value, columns);
      made.objects.emplace_back(target, view);
      viewed = view ? viewed + query + "\n" : std::string();
      make = [&connection, view, target, query] {
        connection.execute(std::string(view ? "CREATE VIEW " : "CREATE TABLE ") + q(target) + " AS " + query);
      };
      const auto& failures = context.parts.transforms.cast_failures;
      if (key == "cast" && failures) {
        made.objects.emplace_back(target + "__keep", false);
        made.objects.emplace_back(target + "__rejected", false);
        CastToReport cast{value, current, target, columns, view, failures(current, value, columns)};
        if (view) {
          behind_views.push_back(std::move(cast));
        } else {
          counted_now.push_back(std::move(cast));
        }
      }
    }
    const auto counts = count_beside(context, counted_now, make);
    for (std::size_t c = 0; c < counted_now.size(); ++c) {
      const CastToReport& cast = counted_now[c];
      if (cast.target_is_view && cast_error_mode(cast.value) != "null" && any_failure(counts[c])) throw NeedsTables();
      note.update(cast_report(context, cast.value, cast.input, cast.target, cast.columns, cast.target_is_view,
                              cast.checks, counts[c]));
    }
    current = target;
  }
  return note;
}

}  // namespace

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

}  // namespace vt::dataprep
