#pragma once
// The signed-in account's cloud documents at the vendor web service: the list, kept for a
// minute per account key, and local copies of their files in .cache/cloud of the home folder,
// which the desktop and console programs share.
#include <filesystem>
#include <string>

#include "common/json.hpp"

namespace vt::mcp {

inline constexpr double kCloudListTtlSeconds = 60;

// The cloud documents as the service lists them; empty when not signed in. On a failure the
// last list fetched with the same key (whatever its age), else empty, and one "[mcp]" line.
// Safe from any thread: callers that find the list stale may each fetch it.
Json cloud_docs();

// The name of a cloud document's copy: document id, "_", the last 16 characters of its content
// hash (else its upload time, ":" made "_"), ".", its format ("code" as "txt", "bin" when
// absent). Throws std::runtime_error when the name could lie outside the copies' folder.
std::string cloud_copy_name(const Json& document);

// The path of a cloud document's copy, downloaded first when missing (into a temporary file of
// this writer's own, moved into place whole). Throws std::runtime_error when it cannot be had.
std::filesystem::path cloud_file(const Json& document);

// For tests: forget the cached list, or make it as old as a list due for a new fetch.
void reset_cloud_cache();
void expire_cloud_cache();

}  // namespace vt::mcp
