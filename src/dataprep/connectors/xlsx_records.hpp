#pragma once
// An Excel sheet as records: the first row names the columns.
#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "dataprep/connectors/connector.hpp"

namespace vt::dataprep::connectors {

// The records of the sheet named exactly `sheet` (else the first sheet), read values-only:
// one object per non-blank row below the header, keyed by the header's texts ("column_3" for
// an empty third header cell; a repeated name keeps the later column). With a cap, only that
// many rows below the header are looked at, blank ones included. Throws StepError "The sheet
// is empty." for a sheet without rows, vt::xlsx::Error for a file that is not a workbook.
Json sheet_records(const std::filesystem::path& path, const std::string& sheet, RowCap cap);

}  // namespace vt::dataprep::connectors
