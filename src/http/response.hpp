#pragma once
// The server's two ways of answering: one whole body with the fixed headers, or a file
// streamed in 1 MiB pieces.
#include <filesystem>
#include <string>
#include <string_view>

#include "http/http_types.hpp"

namespace vt::server {

inline constexpr std::size_t kFileChunk = 1048576;
inline constexpr const char* kSandboxPolicy =
    "sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox "
    "allow-top-navigation-by-user-activation";

// Sends a JSON value in the answer encoding. Headers: Content-Type, Content-Length,
// Cache-Control "no-store", X-Content-Type-Options "nosniff", then `extra`.
void send_json(Responder& out, int status, const Json& body,
               const std::string& content_type = "application/json", const Headers& extra = {});
// The same for bytes of a given content type.
void send_bytes(Responder& out, int status, std::string_view body, const std::string& content_type,
                const Headers& extra = {});
void send_answer(Responder& out, const Answer& answer);

// True when a raw document of this content type must be sandboxed: HTML, SVG and every XML
// type, whose scripts a browser would otherwise run at the workspace's origin.
bool needs_sandbox(std::string_view content_type);

// True for the types a browser decodes as text (text/*, JSON, NDJSON, SQL, SVG, XML), whose
// character set it would otherwise guess.
bool is_textual(std::string_view content_type);

// True when the bytes are UTF-8, allowing a sequence cut short at the very end (`more` says the
// bytes are only the start of the file).
bool reads_as_utf8(std::string_view bytes, bool more);

// Streams a file with status 200; its type is guessed from `filename` (or from the path when
// empty). With `sandbox`, content that can run script gets the sandboxing policy, and a textual
// file whose first 1 MiB is UTF-8 is sent with "; charset=utf-8" so that the browser does not
// read it in its own default encoding. Throws when the file cannot be opened (nothing has been
// sent then).
void send_file(Responder& out, const std::filesystem::path& path, const std::string& filename = "",
               bool sandbox = false);

}  // namespace vt::server
