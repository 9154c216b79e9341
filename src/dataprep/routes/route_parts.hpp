#pragma once
// The pieces of the data-prep routes, one group per module; each takes the request's values and
// gives the answer. StepError becomes a 400 with its sentence at the routes' boundary.
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "dataprep/routes/routes.hpp"

namespace vt::dataprep {

// The text the screen sends back for a saved secret the user left unchanged.
inline constexpr const char* kMaskedValue = "********";

// Flows: save (with the saved secret references carried over), delete, preview, run,
// schedule, export and import.
RouteAnswer post_flow(const Json& body);
RouteAnswer post_flow_delete(const Json& body);
RouteAnswer post_preview(const Json& body);
RouteAnswer post_run(const Json& body);
RouteAnswer post_schedule(const Json& body);
RouteAnswer get_export(const std::optional<std::string>& id);
RouteAnswer post_import(const Json& body);

// Connections and the database routes.
RouteAnswer get_connections();
RouteAnswer post_connection(const Json& body);
RouteAnswer post_connection_delete(const Json& body);
RouteAnswer post_db_test(const Json& body);
RouteAnswer post_db_columns(const Json& body);
RouteAnswer post_probe(const Json& body);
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

// The files and folders of the My folder (or a folder inside it) that a file step can read.
Json list_readable_files(const std::filesystem::path& root, const std::optional<std::string>& path);

}  // namespace vt::dataprep
