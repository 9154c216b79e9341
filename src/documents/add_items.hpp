#pragma once
// Bringing things into the workspace: files copied into the My folder, folders linked, new
// folders, uploaded bytes and the program's sample files. Nothing already there is ever
// replaced: a taken name moves on to "name (2).ext", "name (3).ext", ... Each action resets the
// scan cache; adding, new folders and uploads also wake the cloud backup. Safe from any thread.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "http/http_types.hpp"
#include "workspace/name_claim.hpp"

namespace vt::server::add_items {

inline constexpr const char* kSampleFolder = "Sample files";

// The file name an upload is stored under, from its percent-encoded X-Filename header: the
// last path component, without spaces and dots at either end. Empty when the name is unusable
// (nothing left, or a control character in it).
std::string upload_name(std::string_view header);

// True when `name` (already trimmed) may become a new folder at the top of the My folder:
// not empty, no "/" or "\", no control character, not beginning with "." (a hidden folder
// would never be listed).
bool is_usable_folder_name(const std::string& name);

// {paths}: copies each file inside the user's home directory into the My folder (its
// modification time kept) and links each folder not yet linked; answers {ok, added}.
Answer add(const Json& request);
// {name}: makes the folder at the top of the My folder (an existing one is fine).
Answer make_folder(const Json& request);
// Stores the bytes under the header's name, or the next free one; answers {ok, name}. The
// content goes piece by piece into the hidden file that then claims the name.
Answer upload(std::string_view filename_header, const name_claim::ContentProducer& body);
Answer upload(std::string_view filename_header, std::string_view body);
// Copies the sample files that the My folder's "Sample files" lacks; answers {ok, added, folder}.
Answer add_samples();

// POST /qvl/local/add, /qvl/local/mkdir, /qvl/local/upload and /qvl/local/sample.
Result post_add(Request& request, Responder& out);
Result post_mkdir(Request& request, Responder& out);
Result post_upload(Request& request, Responder& out);
Result post_sample(Request& request, Responder& out);

}  // namespace vt::server::add_items
