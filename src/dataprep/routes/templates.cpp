// The starter flows the Prep data screen offers to a new user: each activity lists only what
// it needs, the screen fills in the rest.
#include "dataprep/routes/probe.hpp"
#include "dataprep/routes/route_parts.hpp"

namespace vt::dataprep {
namespace {

// The id is what a later step's "dependencies" names, so it must be unique within its template.
Json activity(const char* id, const char* type, const char* name) {
  return Json{{"operatorId", id}, {"activityType", type}, {"name", name}};
}

// Takes the step by value and hands back the changed one, so calls can nest; a key already there
// is replaced.
Json with(Json step, const char* key, Json value) {
  step[key] = std::move(value);
  return step;
}

// The input goes into a list even when it is alone: after(step, "get") sets "dependencies" to
// ["get"].
Json after(Json step, const char* input) { return with(std::move(step), "dependencies", Json::array({input})); }

// Each template is a chain in which a step names the id of the one before it, as in "read",
// "keep", "save". Renaming an id means changing the after() call that names it too.
Json build_templates() {
  Json api = Json::array();
  api.push_back(with(activity("get", "http_request", "Get data from an API"), "settings",
                     Json{{"url", "https://jsonplaceholder.typicode.com/users"},
                          {"pagination", {{"enabled", true}, {"strategy", "auto"}}}}));
  api.push_back(after(with(activity("save", "file_write", "Save as Excel"), "settings",
                           Json{{"path", "My Veltrada/api-data.xlsx"}}),
                      "get"));
  Json db = Json::array();
  db.push_back(with(activity("read", "db_read", "Read a table"), "settings", Json{{"url", ""}, {"table", ""}}));
  db.push_back(after(with(activity("keep", "where", "Keep rows"), "operations", Json{{"where", Json::array()}}), "read"));
  db.push_back(
      after(with(activity("save", "file_write", "Save as CSV"), "settings", Json{{"path", "My Veltrada/table.csv"}}),
            "keep"));
  Json clean = Json::array();
  clean.push_back(with(activity("file", "file", "Open a file"), "settings", Json{{"path", ""}}));
  clean.push_back(
      after(with(activity("clean", "clean", "Trim text"), "operations", Json{{"clean", Json::array()}}), "file"));
  clean.push_back(after(with(activity("dedupe", "dedupe", "Remove duplicates"), "operations",
                             Json{{"dedupe", Json::array()}}),
                        "clean"));
  clean.push_back(after(with(activity("save", "file_write", "Save a clean copy"), "settings",
                             Json{{"path", "My Veltrada/clean.csv"}}),
                        "dedupe"));
  // The JSON library turns a braced list into an object only when each element is a pair led by a
  // text; one element of another shape would make that entry an array.
  return Json::array({
      {{"id", "api-to-file"},
       {"name", "API to spreadsheet"},
       {"help", "Pull records from an API and save them as an Excel file."},
       {"activities", api}},
      {{"id", "db-to-file"},
       {"name", "Database to file"},
       {"help", "Read a table, keep the rows you want, save a CSV."},
       {"activities", db}},
      {{"id", "clean-csv"},
       {"name", "Clean a CSV"},
       {"help", "Trim text, remove duplicate rows, fix number columns, save a clean copy."},
       {"activities", clean}},
  });
}

}  // namespace

// Built once at the first call; callers share the same constant value, and the reference stays
// good while the program runs.
const Json& starter_templates() {
  static const Json templates = build_templates();
  return templates;
}

Json get_templates(const std::string&) { return Json{{"templates", starter_templates()}}; }

}  // namespace vt::dataprep
