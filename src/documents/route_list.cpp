/*
 * Builds the table that ties the method, path and access level of each document request to its
 * handler; the handlers themselves live in other namespaces. GET rows are open and POST rows ask
 * for the token. A handler is called only through its row here.
 */
#include "documents/route_list.hpp"

#include "documents/add_items.hpp"
#include "documents/browse.hpp"
#include "documents/documents_routes.hpp"
#include "documents/folders_routes.hpp"
#include "documents/notes.hpp"
#include "documents/trash.hpp"

namespace vt::server::documents {

// The GET prefix row also covers longer paths such as /qvl/warehouse/x, so a new GET route below
// that prefix overlaps it and its place in the list matters.
std::vector<Route> route_list() {
  constexpr auto exact = Match::exact;
  constexpr auto prefix = Match::prefix;
  constexpr auto open = Access::open;
  constexpr auto token = Access::token;
  return {
      {"GET", prefix, "/qvl/warehouse/", open, documents_routes::get_warehouse},
      {"GET", exact, "/qvl/local/browse", open, browse::get_browse},
      {"GET", exact, "/qvl/local/folders", open, folders_routes::get_folders},
      {"POST", exact, "/qvl/local/note", token, notes::post_note},
      {"POST", prefix, "/qvl/warehouse/documents/", token, trash::post_document},
      {"POST", exact, "/qvl/warehouse/folders", token, trash::post_folders},
      // The upload's body is written to its file as it arrives.
      {"POST", exact, "/qvl/local/upload", token, add_items::post_upload, /*streams_body=*/true},
      {"POST", exact, "/qvl/local/sample", token, add_items::post_sample},
      {"POST", exact, "/qvl/local/add", token, add_items::post_add},
      {"POST", exact, "/qvl/local/mkdir", token, add_items::post_mkdir},
      {"POST", exact, "/qvl/local/folders", token, folders_routes::post_folders},
  };
}

}  // namespace vt::server::documents
