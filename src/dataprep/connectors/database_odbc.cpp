#include "dataprep/connectors/database_drivers.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

std::unique_ptr<DatabaseConnection> open_sql_server(const DatabaseUrl& url, Access) {
  throw StepError(driver_missing_sentence(url.dialect));
}

}  // namespace vt::dataprep::connectors
