#pragma once
// Where a file step reads and writes, and which kind of file a path names.
#include <filesystem>
#include <string>

#include "common/json.hpp"

namespace vt::dataprep::connectors {

// The workspace home as the store sees it (taken anew at every call).
std::filesystem::path home();

// The file path a step's path stands for. A leading "~" is expanded; empty and absolute paths
// stay as they are. A relative path names a file in the home folder, or, for reading only,
// in the My folder when the home holds no such file. Paths are not confined: a flow reads and
// writes any file the user's account may.
std::filesystem::path resolve(const std::string& path, bool must_exist);

// The kind word of a file: csv, ndjson, json, parquet or xlsx, from `format` when it is given,
// else from the extension; a word outside the table stays as it is, none means csv.
std::string kind_of(const std::filesystem::path& path, const Json& format);

// The sentence for a kind the connector cannot read or write.
[[noreturn]] void fail_unknown_kind(const std::string& kind);

}  // namespace vt::dataprep::connectors
