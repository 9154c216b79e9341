/*
 * Holds the tool list, the set-up tool's long description, the server instructions and the result
 * format to their exact texts. Clients receive these texts as they are, so a change of wording,
 * key order or schema shows up here and has to be made in both places. The table is compared in
 * two parts, with the long description blanked in the first and checked by itself in the second.
 * The remaining tests tie the listed names to their handlers and fix the JSON form of a tool's
 * answer.
 */
#include "mcp/tool_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/json_io.hpp"

namespace vt::mcp {
namespace {

// The whole table as clients receive it, apart from the set-up tool's long description, which
// the next test checks line by line.
constexpr const char* kTable =
    R"([{"name": "veltrada_search", "description": "Search ALL of the user's Veltrada in one )"
    R"(place: files on this computer, their cloud files (when the app is signed in) and the )"
    R"(Veltrada research library. By name and content. Each result says where it lives (On this )"
    R"(computer / Cloud / Research library) and its document_id.", "inputSchema": {"type": )"
    R"("object", "properties": {"query": {"type": "string", "description": "Words to look )"
    R"(for."}, "limit": {"type": "integer", "description": "Max results (default 20)."}}, )"
    R"("required": ["query"]}}, )"
    R"({"name": "veltrada_read_document", "description": "Read the text of one file from the )"
    R"(user's Veltrada: on this computer, in their cloud or in the research library (use a )"
    R"(document_id from veltrada_search).", "inputSchema": {"type": "object", "properties": )"
    R"({"document_id": {"type": "string"}}, "required": ["document_id"]}}, )"
    R"({"name": "veltrada_ask", "description": "Ask a question across the user's files on this )"
    R"(computer. Veltrada finds the relevant parts of many files and returns one answer with the )"
    R"(source file named for each fact. Best for questions that span several files. Optionally )"
    R"(limit it to document_ids.", "inputSchema": {"type": "object", "properties": {"question": )"
    R"({"type": "string"}, "document_ids": {"type": "array", "items": {"type": "string"}}}, )"
    R"("required": ["question"]}}, )"
    R"({"name": "dataprep_setup_flow", "title": "Set up a data flow", "description": "", )"
    R"("inputSchema": {"type": "object", "properties": {"name": {"type": "string", )"
    R"("description": "Flow name, shown in the app. Same name = update that flow."}, "steps": )"
    R"({"type": "array", "items": {"type": "object"}, "description": "The steps, in order."}, )"
    R"("secrets": {"type": "object", "description": "Tokens and passwords by name: )"
    R"({\"myapi\": \"...\"}."}, "schedule": {"type": "object", "description": "{every, at, )"
    R"(interval, day, day_of_month, cron}. Omit for no schedule."}, "run_now": {"type": )"
    R"("boolean", "description": "Run once now and wait (default true)."}}, "required": )"
    R"(["name", "steps"]}}, )"
    R"({"name": "dataprep_flow_status", "title": "Data flow status", "annotations": )"
    R"({"readOnlyHint": true}, "description": "The data flows in the Veltrada app on this )"
    R"(computer: steps, schedule, next run, and the last runs with rows read and written or the )"
    R"(error. Optionally one flow by name or flow_id.", "inputSchema": {"type": "object", )"
    R"("properties": {"name": {"type": "string", "description": "A flow name or flow_id. Omit )"
    R"(for all."}, "runs": {"type": "integer", "description": "How many recent runs per flow )"
    R"((default 5)."}}}}])";

// Compares the complete list in one go, so an added, removed or reordered tool fails as surely as
// a changed word.
TEST(ToolTable, ListsTheFiveToolsWithTheirTextsAndSchemas) {
  // A local copy, because the next step changes an entry before the comparison.
  Json table = tools();
  // The set-up tool is the fourth entry, index 3. Its text is blanked to match the empty
  // description in `kTable`; if the tools are reordered, this index and the one in the next test
  // must move along.
  table[3]["description"] = "";
  // The encoded text is compared, not the parsed values, so the order of keys and the blank after
  // each ':' and ',' count too.
  EXPECT_EQ(json_io::encode_answer(table), kTable);
}

// Rebuilds the description from its lines and compares it as a whole, so blank lines and line ends
// are checked along with the words.
TEST(ToolTable, SetUpDescriptionIsFourteenLinesWithTheExample) {
  // One array element is one line of the description. Neighbouring literals without a comma
  // between them are joined by the compiler, so a forgotten comma silently merges two lines and a
  // stray one splits a line. The two empty elements are the blank lines around the main part. The
  // example line declares its secret under "secrets" and refers to it as "secret:myshop", the form
  // the SECRETS line explains, so the two lines have to agree.
  const std::string lines[] = {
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
      // The sender knows one array, one request per row, or batches.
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
      R"(EXAMPLE: {"name": "Daily orders", "secrets": {"myshop": "kfw417"}, "steps": [{"type": )"
      R"("http_request", "settings": {"url": "https://api.shop.example.com/orders", )"
      R"("records_path": "data", "auth": {"kind": "bearer", "token": "secret:myshop"}}}, )"
      R"({"type": "where", "operations": {"where": [{"columnName": "total", "operation": )"
      R"("GREATER THAN", "value": "100"}]}}, {"type": "file_write", "settings": {"path": "My )"
      R"(Veltrada/orders.csv", "mode": "replace"}}], "schedule": {"every": "day", "at": )"
      R"("07:00"}})",
      "Returns the result of the first run (rows per step, or the failing step and its error), "
      "the schedule, and the flow_id.",
  };
  // Starting with the first line and putting a break before each later one gives 13 breaks for 14
  // lines, with none at the start or the end.
  std::string expected = lines[0];
  for (std::size_t i = 1; i < std::size(lines); ++i) expected += "\n" + lines[i];
  // `at` throws when the key is absent, so a missing description ends the test with an error that
  // names the key.
  EXPECT_EQ(tools()[3].at("description").get<std::string>(), expected);
}

// Checks the table and the handler lookup against each other: a tool that is listed without a
// handler could be seen by clients but not called.
TEST(ToolTable, EveryListedToolHasAHandlerAndNoOtherNameDoes) {
  // Walks the live table, so a newly listed tool is covered without a change here.
  for (const auto& tool : tools()) {
    // Names the tool in a failure, which would otherwise show only a null pointer.
    SCOPED_TRACE(tool.at("name").get<std::string>());
    EXPECT_NE(find_handler(tool.at("name").get<std::string>()), nullptr);
  }
  // Near misses: the empty name, a bare prefix, the right name in capitals and the right name with
  // a trailing blank. Names must match exactly, without trimming or folding of case, and an
  // unknown one gives null instead of an exception.
  for (const char* name : {"", "veltrada", "VELTRADA_SEARCH", "veltrada_search "})
    EXPECT_EQ(find_handler(name), nullptr) << name;
}

// Compares the full text, which mentions all five tools by name. Renaming a tool therefore means
// changing the table, this text and the handler lookup together.
TEST(ToolTable, InstructionsNameTheTools) {
  EXPECT_EQ(server_instructions(),
            "Veltrada on this computer: the user's own files and the Veltrada research library. "
            "Use veltrada_ask for questions across many files, veltrada_search + "
            "veltrada_read_document to read specific files. dataprep_setup_flow sets up a data "
            "flow (API, database, CSV or Excel in, cleaned rows out, on a schedule) in one call; "
            "dataprep_flow_status reports on it.");
}

// The text is wrapped in a one-element "content" array, and "isError" is written out even when
// false.
TEST(ToolTable, ToolResultShape) {
  // Without a second argument the result counts as a success.
  EXPECT_EQ(json_io::encode_answer(tool_result("hi")),
            R"({"content": [{"type": "text", "text": "hi"}], "isError": false})");
  // A failed tool call keeps the same form and differs only in the flag: in MCP a tool's own
  // failure travels as a normal result, where the model can read its text, and not as a protocol
  // error.
  EXPECT_EQ(json_io::encode_answer(tool_result("no", true)),
            R"({"content": [{"type": "text", "text": "no"}], "isError": true})");
}

}  // namespace
}  // namespace vt::mcp
