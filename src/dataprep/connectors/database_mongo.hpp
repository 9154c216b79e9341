#pragma once
// MongoDB through libmongoc: the connection test (collection names), reading a collection's
// documents into a run's table, and writing a table's rows as documents.
#include <string>

#include "common/json.hpp"
#include "dataprep/connectors/connector.hpp"
#include "dataprep/engine/duck.hpp"

namespace vt::dataprep::connectors {

// {ok: true, kind: "mongodb", tables: the sorted collection names, at most 200}.
Json test_mongo(const std::string& url);
// Creates or replaces `table` with the documents of the settings' collection that match its
// `filter` (else `query`), at most `cap`; nested documents become struct columns.
void read_mongo(duck::Connection& connection, const std::string& table, const Json& settings, const std::string& url,
                RowCap cap, const std::filesystem::path& run_dir);
// Inserts (append, replace) or replaces by keys (upsert) every row of `table` as a document.
Json write_mongo(duck::Connection& connection, const std::string& table, const Json& settings, const std::string& url);

}  // namespace vt::dataprep::connectors
