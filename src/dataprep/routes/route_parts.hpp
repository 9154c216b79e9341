#pragma once
// The pieces of the data-prep routes, one group per module. A GET piece takes the raw query
// string, a POST piece the body as a JSON object; each gives the 200 answer's body and throws a
// client error (StepError among them) for an answer that is the user's to mend.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/input_values.hpp"
#include "common/json.hpp"
#include "workspace/linked_folders.hpp"

namespace vt::dataprep {

using server::LinkedFolder;

// The text the screen sends back for a saved secret the user left unchanged.
inline constexpr const char* kMaskedValue = "********";

// How many runs a list or rows a preview step may be asked for.
inline constexpr input::WholeRange kListLimits{1, 1'000'000};

// Flows: the list, one flow, save (with the saved secret references carried over), delete,
// preview, run, schedule, export and import.
Json get_flows(const std::string& query);
Json get_flow_by_id(const std::string& query);
Json post_flow(const Json& body);
Json post_flow_delete(const Json& body);
Json post_preview(const Json& body);
Json post_run(const Json& body);
Json post_schedule(const Json& body);
Json get_export(const std::string& query);
Json post_import(const Json& body);

// Runs, the notices of failed runs and the status of data preparation.
Json get_runs(const std::string& query);
Json get_run_by_id(const std::string& query);
Json get_notices(const std::string& query);
Json get_status(const std::string& query);
// The ids of the flows running now.
Json running_flow_ids();

// Connections and the database routes.
Json get_connections(const std::string& query);
Json post_connection(const Json& body);
Json post_connection_delete(const Json& body);
Json post_db_test(const Json& body);
Json post_db_columns(const Json& body);
// The source probe (body {text, settings}) and the starter flows.
Json post_probe(const Json& body);
Json get_templates(const std::string& query);
// The settings db/test and db/columns work with, every reference filled in: the saved connection
// named by `connection_id` (the body's, else the settings') under the sent settings, its address
// and login kept; sent references only to that connection's own secrets. Throws StepError when
// the saved connection is not found.
Json database_route_settings(const Json& body);

// Whether a value is a secret reference: "secret:<name>" as a whole, or ":secret:<name>@" in a
// URL.
bool is_reference(const Json& value);
// Lays the stored settings' references into the sent ones wherever the sent value is absent,
// null, empty, the same reference or the masked value; other sent values stay.
void carry_references(Json& sent, const Json& stored);
// Removes every masked value that no stored reference took the place of: the mask is never
// stored as a password (a connection saved without one keeps having none).
void drop_leftover_masks(Json& settings);

// The files of the My folder (or of the folder `path` of the query names inside it or inside a
// linked folder).
Json get_files(const std::string& query);
// The files and folders that a file step can read: of the My folder when `path` is absent (and
// then the linked folders too, as folder entries with their full paths), of a folder inside it
// named relative to it, or of a folder inside a linked folder named by its full path.
Json list_readable_files(const std::filesystem::path& root, const std::optional<std::string>& path,
                         const std::vector<LinkedFolder>& linked);

}  // namespace vt::dataprep
