#pragma once
// The file connector as the engine sees it.
#include "dataprep/connectors/connector.hpp"

namespace vt::dataprep::connectors {

// Fills in the file source and destination of the engine's connectors.
void add_file_connector(Connectors& connectors);

}  // namespace vt::dataprep::connectors
