/*
 * Connects the file reader and writer to the engine by setting read_file and write_file.
 */
#include "dataprep/connectors/files.hpp"

#include "dataprep/connectors/files_destination.hpp"
#include "dataprep/connectors/files_source.hpp"

namespace vt::dataprep::connectors {

void add_file_connector(Connectors& connectors) {
  connectors.read_file = read_into;
  connectors.write_file = write_from;
}

}  // namespace vt::dataprep::connectors
