#pragma once
// Routes of the research library: the index, the redirect to the library's web page, the
// section feeds, and saving feed documents into the My folder.
#include <string>

#include "http/http_types.hpp"

namespace vt::server::research_routes {

// GET /qvl/public/research: the research index.
Result get_public_research(Request& request, Responder& out);
// GET /research: 302 to the vendor web service's own page, same path and query.
Result get_research_page(Request& request, Responder& out);
// GET /qvl/local/feed?k=: the newest 30 documents of one section of the library.
Result get_feed(Request& request, Responder& out);
// POST /qvl/local/feed/save {ids, folder}: saves documents into a folder of the My folder, each
// under the first free name of its stem and extension ("paper.pdf", "paper (2).pdf", ...).
Result post_feed_save(Request& request, Responder& out);

// The folder name of a feed save: runs of characters that cannot be in a file name become one
// space, spaces and dots are trimmed, 60 characters at most; "Research" when nothing is left.
std::string clean_folder_name(const std::string& name);

// The file name stem of a saved document: the id's letters, digits, "_" and "-"; a stem made
// from the id's hash when none are left.
std::string saved_file_stem(const std::string& id);

}  // namespace vt::server::research_routes
