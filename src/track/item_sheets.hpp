#pragma once
// The plain-text sheets that stand for search results that are not fetched as pages: a code
// repository (with its README), a data set (with its files) and a paper known only by its
// abstract. Each takes a result item of the topic search.
#include <string>

#include "common/json.hpp"

namespace vt::track {

std::string repo_sheet(const Json& result, const std::string& readme_text);
std::string dataset_sheet(const Json& result);
std::string abstract_sheet(const Json& result);

}  // namespace vt::track
