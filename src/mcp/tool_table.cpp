/*
 * Builds the fixed table of tools that clients list, and maps each tool name to the function that
 * runs it. The JSON table and the instructions are built on first use and then handed out by
 * reference, while the name-to-handler pairs are compile-time constants. The table and the pairs
 * are separate lists joined only by the name string, so adding, renaming or removing a tool means
 * changing both. The small schema helpers below feed the table, and the long set-up description is
 * assembled from lines plus an example that is encoded from real JSON.
 */
#include "mcp/tool_table.hpp"

#include <array>
#include <utility>

#include "common/json_io.hpp"
#include "mcp/document_tools.hpp"
#include "mcp/flow_tools.hpp"

namespace vt::mcp {
namespace {

// Without a description the key is left out instead of being set to null, so property("string")
// gives just {"type": "string"}.
Json property(const char* type, const char* description = nullptr) {
  Json p = {{"type", type}};
  if (description) p["description"] = description;
  return p;
}

// The items are constrained by type alone: list_property("object") accepts a list of objects of
// any shape, and what the objects may hold is told to the client only in prose.
Json list_property(const char* item_type, const char* description = nullptr) {
  Json p = {{"type", "array"}, {"items", {{"type", item_type}}}};
  if (description) p["description"] = description;
  return p;
}

// `required` is a JSON array of property names. A brace list becomes a JSON object only when each
// element is a pair that starts with a string, so {"query"} turns into ["query"] and {"name",
// "steps"} into a list of two names. Left out, it stays null and the key is not written, which
// makes every argument optional, as for dataprep_flow_status.
Json schema(Json properties, Json required = nullptr) {
  Json s = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.is_null()) s["required"] = std::move(required);
  return s;
}

// The example flow of the set-up tool's description, written in the answer style (", " and
// ": ") like the step format it illustrates. Its shop address is never contacted.
std::string example_flow() {
  // The example is built as JSON and then encoded, so its quotes and brackets cannot get out of
  // balance. It has to agree with itself: the token "secret:myshop" names the key `myshop` under
  // `secrets`, and the steps leave out `inputs` because each takes the rows of the one before.
  // Json::array spells out the lists, so that the single `where` condition stays a one-element
  // list however nested braces are read.
  const Json flow = {
      {"name", "Daily orders"},
      {"secrets", {{"myshop", "kfw417"}}},
      {"steps",
       Json::array(
           {{{"type", "http_request"},
             {"settings",
              {{"url", "https://api.shop.example.com/orders"},
               {"records_path", "data"},
               {"auth", {{"kind", "bearer"}, {"token", "secret:myshop"}}}}}},
            {{"type", "where"},
             {"operations",
              {{"where", Json::array({{{"columnName", "total"},
                                       {"operation", "GREATER THAN"},
                                       {"value", "100"}}})}}}},
            {{"type", "file_write"},
             {"settings", {{"path", "My Veltrada/orders.csv"}, {"mode", "replace"}}}}})},
      {"schedule", {{"every", "day"}, {"at", "07:00"}}},
  };
  return json_io::encode_answer(flow);
}

// The whole input language of the set-up tool, one line per entry. The sink's send_as names
// the three modes the HTTP sender knows, so that a client asking for one request per row
// gets it.
std::string setup_flow_description() {
  // Neighbouring string literals join into one entry, so only a comma ends a line of the text, and
  // dropping one merges two lines. The count has to follow the entries: too small does not
  // compile, while too large leaves empty strings at the end, which would show as trailing line
  // breaks.
  const std::array<std::string, 14> lines = {
      "Set up a data flow in the Veltrada app on this computer in ONE call: store the secrets, "
      "save the flow, run it once (and wait for the result), and turn on a schedule. The flow "
      "then shows in the app under Prep data exactly as if built by hand, and the person can "
      "edit it there. Calling again with the same name updates that flow in place.",
      "",
      "Steps run in order; each step takes the rows of the step before it unless 'inputs' names "
      "other steps (1-based). Step format: {\"type\": ..., \"settings\": {...}, \"operations\": "
      "{...}, \"inputs\": [n, ...]}.",
      "GET DATA (first step, no inputs):",
      "- http_request: settings {url, request_type (GET/POST), headers {}, query {}, body, "
      "records_path (dotted path to the list in the response), auth {kind: "
      "none|bearer|basic|api_key|header|oauth2_client, token, username, password, header, "
      "prefix, client_id, client_secret, token_url, scope}, pagination {enabled, strategy: "
      "auto|offset|page|cursor|link, limit_param, offset_param, page_param, limit_value, "
      "max_pages}}. Works for any JSON API and for Google Sheets published as CSV or JSON.",
      "- db_read: settings {url (postgres://, mysql://, mssql://, mongodb://, or kind: sqlite + "
      "path), table or query}. Postgres, MySQL, SQL Server, Mongo, SQLite.",
      "- file: settings {path} for a CSV, Excel (xlsx), JSON or Parquet file in My Veltrada "
      "(relative to it) or an absolute path.",
      "CHANGE IT: where (operations.where: [{columnName, operation: EQUALS|NOT EQUALS|GREATER "
      "THAN|LESS THAN|GREATER THAN OR EQUAL TO|LESS THAN OR EQUAL TO|CONTAINS|STARTS WITH|IS "
      "NULL|IS NOT NULL, value, logical: AND|OR}]), select (operations.select: [{column_name, "
      "renamed_name}]), custom (operations.custom: [{new_column_name, value_source: "
      "manual|expression|current_date|unique_id, value}]), group (operations.group: "
      "{columnName: [cols], operation: COUNT|SUM|AVG|MIN|MAX, value: col, new_column_name}), "
      "join (inputs [a, b], operations.join: [{columnName_1, columnName_2, operation: \"Inner "
      "Join (only matching rows)\"|\"Left Join\"}]), append (inputs [a, b, ...]), flatten "
      "(operations.flatten: [{unroll_by}]), sort (operations.sort: [{columnName, orderby: "
      "ASC|DESC}]), dedupe, cast (operations.cast: [{columnName, data_type: "
      "double|integer|string|date|boolean, on_error: null}]), fill, clean, replace, split, "
      "combine, regex, pivot, window.",
      "SAVE IT (last step): file_write {path (ends in .csv .xlsx .json .parquet), mode: "
      "replace|append}, db_write {url, table, mode: append|replace|upsert, keys: []}, "
      "http_sink {url, request_type, send_as: array|row|batch}.",
      "SECRETS: put tokens and passwords in 'secrets' ({name: value}) and reference them as "
      "\"secret:name\" in settings, or use the plain value and it is replaced before saving. "
      "They go to the OS credential store, never into the flow file.",
      "SCHEDULE: {every: minute|hour|day|week|month|cron, at: \"07:00\", interval: 1, day: mon, "
      "day_of_month: 1, cron}. Runs while the computer is on; a missed run happens once when "
      "the app is back.",
      "",
      "EXAMPLE: " + example_flow(),
      "Returns the result of the first run (rows per step, or the failing step and its error), "
      "the schedule, and the flow_id.",
  };
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The break goes before every line but the first, so 14 entries get 13 breaks and the text
    // does not end in one. The two empty entries come out as blank lines.
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

// Each brace list of pairs becomes one tool object. Defaults such as 20 results or 5 runs stand
// only in the description text, not as schema keywords, so a default changed in a handler has to
// be changed here by hand. `readOnlyHint` tells clients that the status tool changes nothing; it
// must go if that tool ever starts to write.
Json build_tools() {
  return Json::array({
      {{"name", "veltrada_search"},
       {"description",
        "Search ALL of the user's Veltrada in one place: files on this computer, their cloud "
        "files (when the app is signed in) and the Veltrada research library. By name and "
        "content. Each result says where it lives (On this computer / Cloud / Research library) "
        "and its document_id."},
       {"inputSchema", schema({{"query", property("string", "Words to look for.")},
                               {"limit", property("integer", "Max results (default 20).")}},
                              {"query"})}},
      {{"name", "veltrada_read_document"},
       {"description",
        "Read the text of one file from the user's Veltrada: on this computer, in their cloud "
        "or in the research library (use a document_id from veltrada_search)."},
       {"inputSchema", schema({{"document_id", property("string")}}, {"document_id"})}},
      {{"name", "veltrada_ask"},
       {"description",
        "Ask a question across the user's files on this computer. Veltrada finds the relevant "
        "parts of many files and returns one answer with the source file named for each fact. "
        "Best for questions that span several files. Optionally limit it to document_ids."},
       {"inputSchema", schema({{"question", property("string")},
                               {"document_ids", list_property("string")}},
                              {"question"})}},
      {{"name", "dataprep_setup_flow"},
       {"title", "Set up a data flow"},
       {"description", setup_flow_description()},
       {"inputSchema",
        schema({{"name", property("string",
                                  "Flow name, shown in the app. Same name = update that flow.")},
                {"steps", list_property("object", "The steps, in order.")},
                {"secrets",
                 property("object", "Tokens and passwords by name: {\"myapi\": \"...\"}.")},
                {"schedule",
                 property("object",
                          "{every, at, interval, day, day_of_month, cron}. Omit for no schedule.")},
                {"run_now", property("boolean", "Run once now and wait (default true).")}},
               {"name", "steps"})}},
      {{"name", "dataprep_flow_status"},
       {"title", "Data flow status"},
       {"annotations", {{"readOnlyHint", true}}},
       {"description",
        "The data flows in the Veltrada app on this computer: steps, schedule, next run, and "
        "the last runs with rows read and written or the error. Optionally one flow by name or "
        "flow_id."},
       {"inputSchema",
        schema({{"name", property("string", "A flow name or flow_id. Omit for all.")},
                {"runs", property("integer", "How many recent runs per flow (default 5).")}})}},
  });
}

// Each name must equal a `name` in build_tools() to the letter, since a listed tool without a pair
// here is answered with nullptr by find_handler. Views of literals and plain function pointers let
// the table be constexpr, so it needs no initialisation at run time. The count must grow with the
// list; one too many would add an entry with an empty name and a null handler.
constexpr std::array<std::pair<std::string_view, ToolHandler>, 5> kHandlers = {{
    {"veltrada_search", tool_search},
    {"veltrada_read_document", tool_read},
    {"veltrada_ask", tool_ask},
    {"dataprep_setup_flow", tool_setup_flow},
    {"dataprep_flow_status", tool_flow_status},
}};

}  // namespace

// Json::array keeps `content` a list although it holds a single block. The text is copied into the
// result, so the caller's buffer may go away afterwards.
Json tool_result(std::string_view text, bool is_error) {
  return {{"content", Json::array({{{"type", "text"}, {"text", std::string(text)}}})},
          {"isError", is_error}};
}

// C++ runs the initialiser of a local static once, even when several threads arrive together, so
// callers share one table without a lock of their own. They get a reference that stays valid until
// the program ends.
const Json& tools() {
  static const Json table = build_tools();
  return table;
}

// A linear scan is enough for five entries. The match is exact and case-sensitive: "veltrada_ask"
// finds tool_ask, "Veltrada_Ask" finds nothing.
ToolHandler find_handler(std::string_view name) {
  for (const auto& [tool, handler] : kHandlers)
    if (tool == name) return handler;
  // Callers have to test for this before they call the result.
  return nullptr;
}

// The text names all five tools, so a rename has to be carried through here as well as in
// build_tools() and kHandlers.
const std::string& server_instructions() {
  static const std::string text =
      "Veltrada on this computer: the user's own files and the Veltrada research library. Use "
      "veltrada_ask for questions across many files, veltrada_search + veltrada_read_document "
      "to read specific files. dataprep_setup_flow sets up a data flow (API, database, CSV or "
      "Excel in, cleaned rows out, on a schedule) in one call; dataprep_flow_status reports on "
      "it.";
  return text;
}

}  // namespace vt::mcp
