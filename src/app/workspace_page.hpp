#pragma once
// The workspace page (the template of the ui folder with the token, the desktop program's
// scripts and a loading spinner added) and the other files of the ui folder.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::workspace_page {

// GET / and /workspace.
Result get_page(Request& request, Responder& out);
// GET of a path under /qvl/ or /vendor/ that no other route took: a file of the ui folder,
// confined to it by real path; 200 {} when there is no such file.
Result get_static(Request& request, Responder& out);

// Every occurrence of each key of the vendor address map replaced by its value, keys taken in
// the map's order.
std::string devendor(std::string text, const Json& vendor);

// The page built from the template text; nothing when the template has no "<body" tag at the
// beginning of a line. Every inline script, the template's own (written "<script>") and the
// injected ones, carries `nonce`.
std::optional<std::string> build_page(std::string_view html, const std::string& token,
                                      const Json& vendor, const std::string& nonce);

// The nonce of the page's inline scripts: random, the same for every page of one launch.
const std::string& page_nonce();

// The page's Content-Security-Policy: scripts from this server or with the nonce only, no
// plugins, framed only by the page's own origin.
std::string page_policy(const std::string& nonce);

}  // namespace vt::server::workspace_page
