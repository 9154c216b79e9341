/*
 * Speaks enough of the MongoDB wire protocol for a driver to run simple commands against
 * collections held in memory. The listener hands a client socket to a loop that reads one message,
 * cuts it into a command document and its document sequences, has it answered, and writes the
 * reply in the framing the request used. Documents are kept as canonical JSON text and parsed back
 * to BSON for each use. One mutex guards the stored texts and the command log, which tests and
 * connections share.
 */
#include "support/fake_mongo.hpp"

#include <bson/bson.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vt::test {

namespace {

constexpr std::int32_t kOpReply = 1;
constexpr std::int32_t kOpQuery = 2004;
constexpr std::int32_t kOpMsg = 2013;

// memcpy is used because `at` may be unaligned; four bytes must be present from there on. They are
// read in host order, which equals the protocol's little-endian order on a little-endian machine.
std::int32_t int32_at(const std::string& bytes, std::size_t at) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

void put_int32(std::string& out, std::int32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

std::string bytes_of(const bson_t* document) {
  return std::string(reinterpret_cast<const char*>(bson_get_data(document)), document->len);
}

// The document's canonical extended JSON, or of one of its fields ("" when it has none).
std::string canonical(const bson_t* document) {
  char* text = bson_as_canonical_extended_json(document, nullptr);
  std::string out = text != nullptr ? text : "";
  bson_free(text);
  return out;
}

std::string relaxed(const bson_t* document) {
  char* text = bson_as_relaxed_extended_json(document, nullptr);
  std::string out = text != nullptr ? text : "";
  bson_free(text);
  return out;
}

// One field as {"v": value} in extended JSON (canonical, or relaxed so that whole numbers of
// any width compare equal); "" when the document has no such field.
std::string field_json(const bson_t* document, const char* key, bool loose = false) {
  bson_iter_t at;
  if (!bson_iter_init_find(&at, document, key)) return "";
  // The value is wrapped again under the fixed key "v", so values can be compared as texts
  // whatever their field was called, and with_id can read an _id back from the same form.
  bson_t holder = BSON_INITIALIZER;
  bson_append_iter(&holder, "v", 1, &at);
  std::string out = loose ? relaxed(&holder) : canonical(&holder);
  bson_destroy(&holder);
  return out;
}

bson_t* from_json(const std::string& text) {
  bson_error_t error;
  bson_t* document = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        static_cast<ssize_t>(text.size()), &error);
  if (document == nullptr) throw std::runtime_error(std::string("fake MongoDB: bad JSON: ") + error.message);
  return document;
}

bson_t* from_bytes(const std::string& bytes) {
  return bson_new_from_data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Equality on every field of the filter; a null matches a missing field.
bool matches(const bson_t* document, const bson_t* filter) {
  bson_iter_t at;
  if (filter == nullptr || !bson_iter_init(&at, filter)) return true;
  while (bson_iter_next(&at)) {
    const char* key = bson_iter_key(&at);
    bson_t holder = BSON_INITIALIZER;
    bson_append_iter(&holder, "v", 1, &at);
    // The relaxed form drops the integer width: a stored int32 5 and a wanted int64 5 both read
    // {"v": 5}. A filter value such as {"$gt": 3} is compared as a plain value, not run as an
    // operator.
    const std::string wanted = relaxed(&holder);
    bson_destroy(&holder);
    std::string have = field_json(document, key, true);
    // A missing field reads as "", while a field holding null reads as {"v": null} and passes the
    // comparison below; this line is for the missing one.
    if (have.empty() && bson_iter_type(&at) == BSON_TYPE_NULL) continue;
    if (have != wanted) return false;
  }
  return true;
}

// Gives a copy that the caller must destroy, or null when the field is missing or holds another
// type. As a filter, null makes matches accept every document.
bson_t* sub_document(const bson_t* document, const char* key) {
  bson_iter_t at;
  if (!bson_iter_init_find(&at, document, key) || !BSON_ITER_HOLDS_DOCUMENT(&at)) return nullptr;
  std::uint32_t length = 0;
  const std::uint8_t* data = nullptr;
  bson_iter_document(&at, &length, &data);
  return bson_new_from_data(data, length);
}

std::string text_field(const bson_t* document, const char* key) {
  bson_iter_t at;
  if (!bson_iter_init_find(&at, document, key) || !BSON_ITER_HOLDS_UTF8(&at)) return "";
  return bson_iter_utf8(&at, nullptr);
}

// The documents of an array field, or of an OP_MSG document sequence of that name.
std::vector<bson_t*> documents_of(const bson_t* body, const char* key,
                                  const std::map<std::string, std::vector<std::string>>& sequences) {
  std::vector<bson_t*> out;
  // A driver may send the array outside the command body as a document sequence; if so, the body
  // isn't searched. Either way the caller must destroy each returned document.
  if (const auto found = sequences.find(key); found != sequences.end()) {
    for (const auto& bytes : found->second) out.push_back(from_bytes(bytes));
    return out;
  }
  bson_iter_t at, child;
  if (bson_iter_init_find(&at, body, key) && BSON_ITER_HOLDS_ARRAY(&at) && bson_iter_recurse(&at, &child)) {
    while (bson_iter_next(&child)) {
      std::uint32_t length = 0;
      const std::uint8_t* data = nullptr;
      bson_iter_document(&child, &length, &data);
      out.push_back(bson_new_from_data(data, length));
    }
  }
  return out;
}

// The document with an _id first (a new object id when it has none).
std::string with_id(const bson_t* document, const std::string& id_json) {
  bson_t* out = bson_new();
  // id_json is the {"v": ...} text from field_json. Its canonical form keeps the BSON type of the
  // id, so an int64 comes back as an int64.
  if (!id_json.empty()) {
    bson_t* holder = from_json(id_json);
    bson_iter_t at;
    bson_iter_init_find(&at, holder, "v");
    bson_append_iter(out, "_id", 3, &at);
    bson_destroy(holder);
  } else {
    bson_oid_t oid;
    bson_oid_init(&oid, nullptr);
    BSON_APPEND_OID(out, "_id", &oid);
  }
  bson_iter_t at;
  bson_iter_init(&at, document);
  while (bson_iter_next(&at)) {
    // The document's own _id is skipped, as the id was settled above: {"a": 1, "_id": 7} with the
    // id 7 becomes {"_id": 7, "a": 1}. In an update this keeps the stored id whatever the
    // replacement holds.
    if (std::strcmp(bson_iter_key(&at), "_id") != 0) bson_append_iter(out, bson_iter_key(&at), -1, &at);
  }
  const std::string text = canonical(out);
  bson_destroy(out);
  return text;
}

}  // namespace

// listener_ is the last member, so the mutex and the containers exist before it can call serve.
FakeMongo::FakeMongo() : listener_([this](int client) { serve(client); }) {}

FakeMongo::~FakeMongo() = default;

std::string FakeMongo::url(const std::string& database) const {
  return "mongodb://127.0.0.1:" + std::to_string(listener_.port()) + "/" + database;
}

void FakeMongo::seed(const std::string& collection, const std::vector<std::string>& documents) {
  std::lock_guard lock(mutex_);
  auto& stored = collections_[collection];
  for (const auto& text : documents) {
    bson_t* document = from_json(text);
    stored.push_back(with_id(document, field_json(document, "_id")));
    bson_destroy(document);
  }
}

std::vector<std::string> FakeMongo::documents(const std::string& collection) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& text : collections_[collection]) {
    bson_t* document = from_json(text);
    out.push_back(relaxed(document));
    bson_destroy(document);
  }
  return out;
}

std::vector<std::string> FakeMongo::commands() {
  std::lock_guard lock(mutex_);
  return commands_;
}

void FakeMongo::serve(int client) {
  while (!listener_.stopping()) {
    std::string header(16, '\0');
    if (!read_exact(client, header.data(), 16)) return;
    const std::int32_t length = int32_at(header, 0);
    const std::int32_t request = int32_at(header, 4);
    const std::int32_t opcode = int32_at(header, 12);
    // The length counts the 16-byte header too, so a smaller value would make the subtraction
    // below negative. The upper bound, 50,331,648 bytes, lies above the 48,000,000 that hello
    // announces.
    if (length < 16 || length > (48 << 20)) return;
    std::string body(static_cast<std::size_t>(length - 16), '\0');
    if (!read_exact(client, body.data(), body.size())) return;
    std::string command;
    std::map<std::string, std::vector<std::string>> sequences;
    if (opcode == kOpQuery) {
      std::size_t at = 4;
      // The body begins with 4 bytes of flags. With the collection name admin.$cmd, 10 bytes long,
      // the NUL is at 14 and the document starts at 14 + 1 + 8 = 23.
      at = body.find('\0', at) + 1 + 8;  // collection name, skip, count
      command = body.substr(at, static_cast<std::size_t>(int32_at(body, at)));
    } else if (opcode == kOpMsg) {
      const std::uint32_t flags = static_cast<std::uint32_t>(int32_at(body, 0));
      // Flag bit 0 tells that a 4-byte checksum ends the message, which must not be read as a
      // section.
      const std::size_t end = body.size() - ((flags & 1) ? 4 : 0);
      for (std::size_t at = 4; at < end;) {
        const char kind = body[at++];
        // The size counts its own 4 bytes but not the kind byte before it. For kind 0 it is the
        // BSON document's own length prefix, so the step at the end of the loop fits both kinds.
        const std::int32_t size = int32_at(body, at);
        if (kind == 0) {
          command = body.substr(at, static_cast<std::size_t>(size));
        } else {
          // A sequence holds its size, a NUL-ended name and then BSON documents back to back. With
          // the name "documents" and one document of 30 bytes, the size is 4 + 10 + 30 = 44 and
          // the document starts 14 bytes after `at`.
          const std::size_t name_end = body.find('\0', at + 4);
          const std::string name = body.substr(at + 4, name_end - at - 4);
          for (std::size_t doc = name_end + 1; doc < at + static_cast<std::size_t>(size);) {
            const std::int32_t doc_size = int32_at(body, doc);
            sequences[name].push_back(body.substr(doc, static_cast<std::size_t>(doc_size)));
            doc += static_cast<std::size_t>(doc_size);
          }
        }
        at += static_cast<std::size_t>(size);
      }
    } else {
      return;
    }
    const std::string reply = answer(command, sequences);
    std::string out;
    const bool legacy = opcode == kOpQuery;
    // OP_REPLY has 20 bytes of fields before its document; OP_MSG has 4 of flags and 1 of section
    // kind. A 30-byte answer thus makes 66 or 51 bytes in all.
    put_int32(out, static_cast<std::int32_t>(16 + (legacy ? 20 : 5) + reply.size()));
    put_int32(out, request + 1000000);
    put_int32(out, request);
    put_int32(out, legacy ? kOpReply : kOpMsg);
    if (legacy) {
      put_int32(out, 0);
      out.append(8, '\0');
      put_int32(out, 0);
      put_int32(out, 1);
    } else {
      put_int32(out, 0);
      out += '\0';
    }
    out += reply;
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE, which by
    // default would end the test process.
    if (::send(client, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
  }
}

std::string FakeMongo::answer(const std::string& body, const std::map<std::string, std::vector<std::string>>& sequences) {
  bson_t* command = from_bytes(body);
  bson_iter_t first;
  std::string name = bson_iter_init(&first, command) && bson_iter_next(&first) ? bson_iter_key(&first) : "";
  bson_t* reply = bson_new();
  std::lock_guard lock(mutex_);
  // Logged before the name is looked at, so unknown commands are recorded too.
  commands_.push_back(name);
  const std::string database = text_field(command, "$db");
  // The reply has no setName, so a driver takes this for a standalone server. The wire version
  // range is what lets it go on with OP_MSG.
  if (name == "hello" || name == "isMaster" || name == "ismaster") {
    BSON_APPEND_BOOL(reply, "helloOk", true);
    BSON_APPEND_BOOL(reply, "ismaster", true);
    BSON_APPEND_BOOL(reply, "isWritablePrimary", true);
    BSON_APPEND_INT32(reply, "maxBsonObjectSize", 16777216);
    BSON_APPEND_INT32(reply, "maxMessageSizeBytes", 48000000);
    BSON_APPEND_INT32(reply, "maxWriteBatchSize", 100000);
    BSON_APPEND_DATE_TIME(reply, "localTime", 0);
    BSON_APPEND_INT32(reply, "minWireVersion", 0);
    BSON_APPEND_INT32(reply, "maxWireVersion", 13);
  } else if (name == "listCollections" || name == "find") {
    bson_t cursor, batch;
    BSON_APPEND_DOCUMENT_BEGIN(reply, "cursor", &cursor);
    // Cursor id 0 says that firstBatch holds the whole result, so the driver has no reason to send
    // getMore.
    BSON_APPEND_INT64(&cursor, "id", 0);
    BSON_APPEND_UTF8(&cursor, "ns", (database + "." + (name == "find" ? text_field(command, "find") : "$cmd")).c_str());
    BSON_APPEND_ARRAY_BEGIN(&cursor, "firstBatch", &batch);
    int index = 0;
    if (name == "listCollections") {
      for (const auto& [collection, stored] : collections_) {
        bson_t entry;
        const std::string key = std::to_string(index++);
        bson_append_document_begin(&batch, key.c_str(), -1, &entry);
        BSON_APPEND_UTF8(&entry, "name", collection.c_str());
        BSON_APPEND_UTF8(&entry, "type", "collection");
        bson_append_document_end(&batch, &entry);
      }
    } else {
      bson_t* filter = sub_document(command, "filter");
      bson_iter_t limit_at;
      const std::int64_t limit = bson_iter_init_find(&limit_at, command, "limit") ? bson_iter_as_int64(&limit_at) : 0;
      for (const auto& text : collections_[text_field(command, "find")]) {
        bson_t* document = from_json(text);
        // index counts the documents put in the batch, not those looked at. With limit 2 and
        // matches at places 1, 3 and 4, the first and third are returned under the keys "0" and
        // "1".
        if (matches(document, filter) && (limit <= 0 || index < limit)) {
          const std::string key = std::to_string(index++);
          bson_append_document(&batch, key.c_str(), -1, document);
        }
        bson_destroy(document);
      }
      if (filter != nullptr) bson_destroy(filter);
    }
    // libbson needs nested parts closed from the inside out before the parent is appended to
    // again, as happens with the ok field further down.
    bson_append_array_end(&cursor, &batch);
    bson_append_document_end(reply, &cursor);
  } else if (name == "insert") {
    int count = 0;
    for (bson_t* document : documents_of(command, "documents", sequences)) {
      collections_[text_field(command, "insert")].push_back(with_id(document, field_json(document, "_id")));
      bson_destroy(document);
      ++count;
    }
    BSON_APPEND_INT32(reply, "n", count);
  } else if (name == "delete") {
    int count = 0;
    auto& stored = collections_[text_field(command, "delete")];
    for (bson_t* change : documents_of(command, "deletes", sequences)) {
      bson_t* filter = sub_document(change, "q");
      for (auto it = stored.begin(); it != stored.end();) {
        bson_t* document = from_json(*it);
        const bool hit = matches(document, filter);
        bson_destroy(document);
        if (hit) {
          it = stored.erase(it);
          ++count;
        } else {
          ++it;
        }
      }
      if (filter != nullptr) bson_destroy(filter);
      bson_destroy(change);
    }
    BSON_APPEND_INT32(reply, "n", count);
  } else if (name == "update") {
    int matched = 0;
    auto& stored = collections_[text_field(command, "update")];
    for (bson_t* change : documents_of(command, "updates", sequences)) {
      bson_t* filter = sub_document(change, "q");
      bson_t* replacement = sub_document(change, "u");
      bson_iter_t upsert_at;
      const bool upsert = bson_iter_init_find(&upsert_at, change, "upsert") && bson_iter_as_bool(&upsert_at);
      bool hit = false;
      for (auto& text : stored) {
        bson_t* document = from_json(text);
        if (matches(document, filter)) {
          text = with_id(replacement, field_json(document, "_id"));
          hit = true;
        }
        bson_destroy(document);
        // Leaving only after the destroy call frees the parsed copy. One update entry replaces at
        // most one document, which keeps its position in the collection.
        if (hit) break;
      }
      if (hit) ++matched;
      if (!hit && upsert) stored.push_back(with_id(replacement, ""));
      if (filter != nullptr) bson_destroy(filter);
      if (replacement != nullptr) bson_destroy(replacement);
      bson_destroy(change);
    }
    BSON_APPEND_INT32(reply, "n", matched);
    BSON_APPEND_INT32(reply, "nModified", matched);
  } else if (name != "ping" && name != "buildInfo" && name != "endSessions" && name != "killCursors") {
    // Setting ok to 0 here keeps the general success below from being added. The four names
    // excluded above get that success as their whole reply.
    BSON_APPEND_DOUBLE(reply, "ok", 0);
    BSON_APPEND_UTF8(reply, "errmsg", ("no such command: " + name).c_str());
    BSON_APPEND_INT32(reply, "code", 59);
  }
  if (!bson_has_field(reply, "ok")) BSON_APPEND_DOUBLE(reply, "ok", 1);
  const std::string out = bytes_of(reply);
  bson_destroy(reply);
  bson_destroy(command);
  return out;
}

}  // namespace vt::test
