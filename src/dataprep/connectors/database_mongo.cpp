/*
 * Lists, reads and writes MongoDB collections through the C driver. A read goes through a
 * temporary file of JSON lines that DuckDB loads into a table; a write streams a DuckDB table back
 * as batches of documents. Each operation opens its own session, and driver failures travel as
 * MongoError until worded() turns them into a StepError with a prefix.
 */
#include "dataprep/connectors/database_mongo.hpp"

#include <mongoc/mongoc.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "dataprep/connectors/bson_values.hpp"
#include "dataprep/connectors/database_errors.hpp"
#include "dataprep/connectors/database_write.hpp"
#include "dataprep/engine/describe.hpp"
#include "dataprep/engine/sql_build.hpp"
#include "dataprep/engine/step_error.hpp"

namespace vt::dataprep::connectors {

namespace {

// Cap on the names returned by the connection test, applied after sorting.
constexpr std::size_t kListedCollections = 200;
// Rows gathered before one bulk operation is sent.
constexpr std::size_t kWriteBatch = 1000;

// A failure of the client library, worded by the caller's prefix.
class MongoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One deleter with an overload for each handle type, so that Owned picks the matching destroy
// call. unique_ptr does not call it for null.
struct Free {
  void operator()(mongoc_uri_t* p) const { mongoc_uri_destroy(p); }
  void operator()(mongoc_client_t* p) const { mongoc_client_destroy(p); }
  void operator()(mongoc_database_t* p) const { mongoc_database_destroy(p); }
  void operator()(mongoc_collection_t* p) const { mongoc_collection_destroy(p); }
  void operator()(mongoc_cursor_t* p) const { mongoc_cursor_destroy(p); }
  void operator()(mongoc_bulk_operation_t* p) const { mongoc_bulk_operation_destroy(p); }
  void operator()(bson_t* p) const { bson_destroy(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// A client on the URL's database, choosing a server within 5 seconds.
struct Session {
  // Declared before the client, so it is destroyed after it.
  Owned<mongoc_uri_t> uri;
  Owned<mongoc_client_t> client;
  std::string database;
};

// `testing`: a missing database name is the test's own sentence; reads and writes word it as
// a MongoDB failure.
Session open_session(const std::string& url, bool testing = false) {
  static std::once_flag started;
  // The driver must be initialized once per process before other calls to it; call_once keeps this
  // true when sessions are opened from several threads.
  std::call_once(started, [] { mongoc_init(); });
  bson_error_t error;
  Session session;
  session.uri.reset(mongoc_uri_new_with_error(url.c_str(), &error));
  if (!session.uri) throw MongoError(error.message);
  // Set after the URL is parsed, so these limits replace the same options in the URL, and before
  // the client is made, which takes its settings from this object.
  mongoc_uri_set_option_as_int32(session.uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 5000);
  mongoc_uri_set_option_as_int32(session.uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, 5000);
  const char* database = mongoc_uri_get_database(session.uri.get());
  session.database = database != nullptr ? database : "";
  if (session.database.empty()) {
    const char* sentence = "Add the database name at the end of the URL.";
    // worded() lets a StepError through as it stands, while the MongoError below gets the caller's
    // prefix.
    if (testing) throw StepError(sentence);
    throw MongoError(sentence);
  }
  // Creating the client does not contact the server; an unreachable one shows up at the first real
  // operation.
  session.client.reset(mongoc_client_new_from_uri(session.uri.get()));
  if (!session.client) throw MongoError("the URL cannot be used");
  mongoc_client_set_appname(session.client.get(), "Veltrada");
  return session;
}

// The collection uses the session's client, so the session must outlive it. Callers declare the
// session first for that reason.
Owned<mongoc_collection_t> collection_of(Session& session, const std::string& name) {
  return Owned<mongoc_collection_t>(
      mongoc_client_get_collection(session.client.get(), session.database.c_str(), name.c_str()));
}

// Returns the first key whose value is not blank: with "table" set to a space and "collection" to
// "orders", the answer is "orders".
std::string setting(const Json& settings, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = settings.find(key);
    if (found != settings.end() && !found->is_null()) {
      const std::string text = vt::text::trim(text_form(*found));
      if (!text.empty()) return text;
    }
  }
  return "";
}

// "filter" wins over "query" when both are set. A string is parsed as the user typed it, and an
// object is encoded to JSON first, so both take the same path.
Owned<bson_t> filter_of(const Json& settings) {
  Json filter = Json::object();
  for (const char* key : {"filter", "query"}) {
    const auto found = settings.find(key);
    if (found == settings.end() || found->is_null()) continue;
    filter = *found;
    break;
  }
  std::string text = filter.is_string() ? vt::text::trim(filter.get<std::string>()) : json_io::encode_answer(filter);
  // Blank text is not valid JSON; the empty object matches all documents.
  if (text.empty()) text = "{}";
  bson_error_t error;
  Owned<bson_t> parsed(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          static_cast<ssize_t>(text.size()), &error));
  if (!parsed) throw MongoError(std::string("the filter is not a JSON object: ") + error.message);
  return parsed;
}

template <typename Call>
auto worded(const std::string& prefix, Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const StepError&) {
    throw;
  } catch (const MongoError& error) {
    throw StepError(prefix + plain_error(error.what()));
  }
}

}  // namespace

Json test_mongo(const std::string& url) {
  return worded("Could not reach MongoDB: ", [&] {
    Session session = open_session(url, true);
    Owned<mongoc_database_t> database(mongoc_client_get_database(session.client.get(), session.database.c_str()));
    bson_error_t error;
    // The list ends with a null pointer and belongs to the caller, so the names are copied out
    // before bson_strfreev releases it.
    char** names = mongoc_database_get_collection_names_with_opts(database.get(), nullptr, &error);
    if (names == nullptr) throw MongoError(error.message);
    std::vector<std::string> tables;
    for (char** name = names; *name != nullptr; ++name) tables.emplace_back(*name);
    bson_strfreev(names);
    std::sort(tables.begin(), tables.end());
    if (tables.size() > kListedCollections) tables.resize(kListedCollections);
    return Json{{"ok", true}, {"kind", "mongodb"}, {"tables", tables}};
  });
}

void read_mongo(duck::Connection& connection, const std::string& table, const Json& settings, const std::string& url,
                RowCap cap, const std::filesystem::path& run_dir) {
  const std::string name = setting(settings, {"table", "collection"});
  if (name.empty()) throw StepError("Pick the collection to read.");
  const auto folder = run_dir.empty() ? std::filesystem::temp_directory_path() : run_dir;
  // The process id keeps apart processes that share a folder.
  const auto file = folder / ("mongo-" + std::to_string(getpid()) + ".ndjson");
  // Deletes the file on the way out, whether the function returns or throws. The error_code form
  // of remove is used because a destructor must not throw.
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } remove{file};
  // The loading is kept outside this lambda: the output stream closes when the lambda ends, so the
  // file is fully written before DuckDB opens it.
  const std::size_t count = worded("MongoDB: ", [&] {
    // Parsed before the session is opened, so a bad filter fails without waiting for a server.
    Owned<bson_t> filter = filter_of(settings);
    Session session = open_session(url);
    auto collection = collection_of(session, name);
    Owned<bson_t> options(bson_new());
    // Without a cap no limit is set, and the cursor runs to the last match.
    if (cap) BSON_APPEND_INT64(options.get(), "limit", static_cast<std::int64_t>(*cap));
    Owned<mongoc_cursor_t> cursor(mongoc_collection_find_with_opts(collection.get(), filter.get(), options.get(), nullptr));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::size_t documents = 0;
    const bson_t* document = nullptr;
    while (mongoc_cursor_next(cursor.get(), &document)) {
      // The document belongs to the cursor and is valid until the next step, so it is written out
      // at once.
      out << json_io::encode_answer(bson_to_json(*document)) << '\n';
      ++documents;
    }
    bson_error_t error;
    // The loop ends the same way after the last document and after a failure; without this check a
    // broken read would pass as a shorter collection.
    if (mongoc_cursor_error(cursor.get(), &error)) throw MongoError(error.message);
    return documents;
  });
  // An empty file gives DuckDB no fields to make columns from, so the table gets a single
  // placeholder column and no rows. write_mongo leaves that column out of its documents.
  if (count == 0) {
    connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT 1 AS " + q(kPlaceholderColumn) + " WHERE false");
    return;
  }
  // A sample_size of -1 makes DuckDB look at all documents before choosing columns and types, so a
  // field that first appears late is still found. The object limit is 64 MiB, above MongoDB's 16
  // MiB document size because JSON text can be longer than BSON.
  connection.execute("CREATE OR REPLACE TABLE " + q(table) + " AS SELECT * FROM read_json(" + lit(file.string()) +
                     ", format='newline_delimited', union_by_name=true, sample_size=-1, maximum_object_size=67108864)");
}

Json write_mongo(duck::Connection& connection, const std::string& table, const Json& settings, const std::string& url) {
  const std::string name = setting(settings, {"table", "collection"});
  if (name.empty()) throw StepError("Pick the collection to write to.");
  const WriteSettings options = write_settings(settings);
  // Checked before the session opens, so nothing in the collection has been touched when this
  // fails.
  if (options.mode == "upsert" && options.keys.empty()) {
    throw StepError("Upsert needs the key field(s) that identify a document.");
  }
  // Names and row values are paired by position below, so this order must match that of SELECT *.
  std::vector<std::string> names;
  for (const auto& [column, type] : columns_of(connection, table)) names.push_back(column);
  std::size_t written = 0;
  worded("MongoDB: ", [&] {
    Session session = open_session(url);
    auto collection = collection_of(session, name);
    bson_error_t error;
    if (options.mode == "replace") {
      // An empty selector matches all documents. Deleting them, instead of dropping the
      // collection, keeps its indexes.
      Owned<bson_t> everything(bson_new());
      if (!mongoc_collection_delete_many(collection.get(), everything.get(), nullptr, nullptr, &error)) {
        throw MongoError(error.message);
      }
    }
    auto result = connection.query_streaming("SELECT * FROM " + q(table));
    std::vector<std::vector<Json>> rows;
    auto send = [&] {
      // With exactly 2000 rows the loop sends two batches and the final call finds none left; the
      // driver rejects a bulk operation with nothing in it.
      if (rows.empty()) return;
      // Unordered, so the server goes on past a document it refuses; the batch as a whole still
      // reports the failure.
      Owned<bson_t> ordered(BCON_NEW("ordered", BCON_BOOL(false)));
      Owned<mongoc_bulk_operation_t> bulk(mongoc_collection_create_bulk_operation_with_opts(collection.get(), ordered.get()));
      Owned<bson_t> upsert(BCON_NEW("upsert", BCON_BOOL(true)));
      for (const auto& row : rows) {
        Owned<bson_t> document(bson_new());
        for (std::size_t c = 0; c < names.size(); ++c) {
          if (names[c] == kPlaceholderColumn) continue;
          // A text id is left to the database, which gives the document a new one.
          if (names[c] == "_id" && row[c].is_string()) continue;
          append_json(*document, names[c].c_str(), row[c]);
        }
        if (options.mode == "upsert") {
          // The selector is built from the row's key values. A key with no column of that name
          // goes in as null.
          Owned<bson_t> selector(bson_new());
          for (const auto& key : options.keys) {
            const auto at = std::find(names.begin(), names.end(), key);
            append_json(*selector, key.c_str(), at == names.end() ? Json(nullptr) : row[at - names.begin()]);
          }
          // Replaces the whole matching document, so fields the table lacks are not kept, and
          // inserts the document when nothing matches.
          if (!mongoc_bulk_operation_replace_one_with_opts(bulk.get(), selector.get(), document.get(), upsert.get(), &error)) {
            throw MongoError(error.message);
          }
        } else if (!mongoc_bulk_operation_insert_with_opts(bulk.get(), document.get(), nullptr, &error)) {
          throw MongoError(error.message);
        }
      }
      bson_t reply;
      const bool done = mongoc_bulk_operation_execute(bulk.get(), &reply, &error) != 0;
      // The driver fills in the reply on failure too, so it is released before the result is
      // checked.
      bson_destroy(&reply);
      if (!done) throw MongoError(error.message);
      // Counted after the batch succeeds, as the number of rows sent and not the number of
      // documents changed.
      written += rows.size();
      rows.clear();
    };
    for (auto chunk = result.fetch_chunk(); !chunk.empty(); chunk = result.fetch_chunk()) {
      for (auto& row : chunk) {
        rows.push_back(std::move(row));
        // Batches are cut by row count and need not line up with the chunks DuckDB returns.
        if (rows.size() >= kWriteBatch) send();
      }
    }
    // Sends the last, partly filled batch.
    send();
    return 0;
  });
  return Json{{"rows_written", written}, {"table", name}, {"mode", options.mode}};
}

}  // namespace vt::dataprep::connectors
