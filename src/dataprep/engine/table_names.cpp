/*
 * Turns step ids into table names in two passes: the first counts the ids behind each folded name,
 * the second adds a digest wherever that count or a "__" calls for one.
 */
#include "dataprep/engine/table_names.hpp"

#include "common/crypto.hpp"
#include "common/text.hpp"

namespace vt::dataprep {

std::string sanitize_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out.push_back(keep ? c : '_');
  }
  return out;
}

std::map<std::string, std::string> step_tables(const std::vector<std::string>& ids) {
  std::map<std::string, std::size_t> uses;  // folded base name -> number of ids that give it
  for (const auto& id : ids) ++uses[text::ascii_lower(sanitize_id(id))];
  std::map<std::string, std::string> tables;
  for (const auto& id : ids) {
    const std::string base = sanitize_id(id);
    // "Sales" and "sales" both fold to "sales", giving a count of 2, so both get a digest; it is
    // taken from the unsanitized id, which still differs.
    const bool clashes = uses[text::ascii_lower(base)] > 1 || base.find("__") != std::string::npos;
    std::string name = "s_";
    name += base;
    if (clashes) {
      name += '_';
      name += crypto::sha1_hex(id).substr(0, 10);
    }
    tables[id] = name;
  }
  return tables;
}

}  // namespace vt::dataprep
