#pragma once
// The answer of GET /qvl/warehouse/documents, encoded straight from the scan result: with
// 20,000 documents, building one JSON value for the whole answer costs more than the walk.
#include <memory>
#include <string>

#include "documents/document_scan.hpp"

namespace vt::server {

// {"documents": [...], "used_bytes": n, "quota_bytes": 0, "partial": b} in the answer encoding
// (ASCII only, ", " and ": "). The text of the latest result is kept, so that listings served
// from the cached scan are not encoded again. Safe from any thread.
std::shared_ptr<const std::string> encode_listing(const std::shared_ptr<const ScanResult>& result);

}  // namespace vt::server
