/*
 * Derives the id from the path alone, so a moved document gets another.
 */
#include "workspace/document_id.hpp"

#include "common/crypto.hpp"

namespace vt::server {

std::string doc_id(std::string_view path) { return "loc_" + crypto::sha1_hex(path).substr(0, 16); }

}  // namespace vt::server
