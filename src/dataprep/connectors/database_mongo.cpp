#include "dataprep/connectors/database_mongo.hpp"

#include "dataprep/connectors/database_url.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

Json test_mongo(const std::string&) { throw StepError(driver_missing_sentence(Dialect::mongodb)); }
void read_mongo(duck::Connection&, const std::string&, const Json&, const std::string&, RowCap,
                const std::filesystem::path&) {
  throw StepError(driver_missing_sentence(Dialect::mongodb));
}
Json write_mongo(duck::Connection&, const std::string&, const Json&, const std::string&) {
  throw StepError(driver_missing_sentence(Dialect::mongodb));
}

}  // namespace vt::dataprep::connectors
