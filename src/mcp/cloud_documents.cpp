/*
 * Keeps the account's list of cloud documents in one cache for the whole process and downloads
 * single documents into a folder of copies. cloud_docs answers from the cache while the list is
 * fresh and belongs to the current account key, else it fetches and stores a new one. cloud_file
 * takes one entry of such a list, derives the copy's file name from it and downloads only when no
 * file of that name exists. Threads share just the cache pointer, which is read and replaced under
 * a mutex.
 */
#include "mcp/cloud_documents.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/temporary_name.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "workspace/account_secrets.hpp"
#include "workspace/environment.hpp"

namespace vt::mcp {
namespace {

namespace fs = std::filesystem;

constexpr double kListTimeoutSeconds = 60;
constexpr double kRawTimeoutSeconds = 120;

// One fetched list: t is the steady-clock second at which the fetch began, and key the account key
// it was fetched with, so that one account's list is not given out under another's key.
struct CloudList {
  double t = 0;
  Json docs = Json::array();
  std::string key;
};

// The cache is replaced whole, never changed in place, so a reader's copy stays consistent.
std::mutex cache_mutex;
// Starts with an empty key. cloud_docs returns before it compares keys when the account key is
// empty, so this first value never passes for a fetched list.
std::shared_ptr<const CloudList> cache = std::make_shared<CloudList>();

// The lock covers only the copying of the pointer. The caller reads its list without it, and that
// list lives on even when store puts another in its place.
std::shared_ptr<const CloudList> cached() {
  std::lock_guard lock(cache_mutex);
  return cache;
}

void store(std::shared_ptr<const CloudList> list) {
  std::lock_guard lock(cache_mutex);
  cache = std::move(list);
}

// Steady time is not moved by changes of the system clock; it serves for ages, not as a time of
// day.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string account_key() {
  return text::trim(server::secret_value(server::load_secrets(), server::kAccountKey));
}

// The key travels in a header, so redirects (which would carry it to another host) are not
// followed: the vendor answers these paths itself.
http::Request vendor_get(const std::string& path, const std::string& key, double timeout_s) {
  http::Request request;
  request.url = server::env().remote + path;
  request.headers = {{"X-Api-Key", key}};
  request.timeout_s = timeout_s;
  request.follow_redirects = false;
  return request;
}

// Throws on a failed status, on a body that is no JSON object and on documents that are no list;
// cloud_docs turns each into its fallback. An empty body, or missing or null documents, is a valid
// empty list and is cached as one.
Json fetch_list(const std::string& key) {
  const http::Response response =
      http::send(vendor_get("/qvl/warehouse/documents?own=1", key, kListTimeoutSeconds));
  if (!response.ok()) throw std::runtime_error("HTTP " + std::to_string(response.status));
  const auto body = json_io::parse(response.body.empty() ? std::string_view("{}") : response.body);
  if (!body || !body->is_object()) throw std::runtime_error("the answer is not a JSON object");
  const auto found = body->find("documents");
  if (found == body->end() || found->is_null()) return Json::array();
  if (!found->is_array()) throw std::runtime_error("the answer's documents are not a list");
  return *found;
}

// Downloads a cloud document's bytes into `copy`: a temporary file of this writer's own beside
// it, moved over the copy once complete, so that two writers never share a partial file.
void download(const std::string& id, const std::string& key, const fs::path& copy) {
  const auto created = temporary_name::create_beside(copy, temporary_name::kPartInfix, 0644);
  const fs::path& part = created.path;
  const int fd = created.fd;
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create the copy");
  bool written = true;
  http::Response response;
  try {
    response = http::send_streamed(
        vendor_get("/qvl/warehouse/documents/" + url::percent_encode(id, "") + "/raw", key,
                   kRawTimeoutSeconds),
        [&](std::string_view piece) {
          // A write may take fewer bytes than asked: when 3000 of 8000 are taken, the loop goes on
          // with the other 5000. An interrupted write is tried again; any other failure, or a
          // count of 0, ends the loop and is reported by the return value.
          while (written && !piece.empty()) {
            const ssize_t n = ::write(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) written = false;
            else piece.remove_prefix(static_cast<std::size_t>(n));
          }
          return written;
        });
  } catch (...) {
    ::close(fd);
    // An error of the clean-up is dropped, so that the transfer's own exception is the one the
    // caller sees.
    std::error_code ignored;
    fs::remove(part, ignored);
    throw;
  }
  // The bytes go to the disk before the rename gives them their final name. Otherwise a crash
  // could leave that name on an incomplete file, which cloud_file would accept as the copy.
  written = written && ::fsync(fd) == 0;
  // close stands on the left so that it runs after a failed write too; the other order would skip
  // it and leak the descriptor.
  written = ::close(fd) == 0 && written;
  std::error_code ec;
  if (!response.ok() || !written) {
    fs::remove(part, ec);
    throw std::runtime_error(response.ok() ? "the copy could not be written"
                                           : "HTTP " + std::to_string(response.status));
  }
  fs::rename(part, copy, ec);
  if (ec) {
    fs::remove(part, ec);
    throw std::runtime_error("the copy could not be moved into place");
  }
}

}  // namespace

Json cloud_docs() {
  const std::string key = account_key();
  if (key.empty()) return Json::array();
  const auto last = cached();
  if (last->key == key && now_seconds() - last->t < kCloudListTtlSeconds) return last->docs;
  try {
    // Braced values are evaluated from left to right, so the time is taken before the fetch and
    // its duration counts towards the list's age: a fetch of 10 seconds leaves 50 of the 60.
    auto fresh = std::make_shared<CloudList>(CloudList{now_seconds(), fetch_list(key), key});
    store(fresh);
    return fresh->docs;
  } catch (const std::exception& e) {
    log::line("mcp", std::string("cloud list failed: ") + e.what());
    // The old list is not stored again with a new time, so the next call tries the service once
    // more.
    return last->key == key ? last->docs : Json::array();
  }
}

std::string cloud_copy_name(const Json& document) {
  const std::string id = json_io::text_member(document, "document_id");
  std::string tag = json_io::text_member(document, "content_hash");
  if (tag.empty()) tag = json_io::text_member(document, "uploaded_at");
  // With id "d7", content hash "x:0123456789abcdef" and format "code" the tag becomes
  // "x_0123456789abcdef", then its last 16 characters, and the name "d7_0123456789abcdef.txt".
  for (char& c : tag)
    if (c == ':') c = '_';
  tag = utf8::last_chars(tag, 16);
  std::string ext = json_io::text_member(document, "format");
  if (ext == "code") ext = "txt";
  if (ext.empty()) ext = "bin";
  const std::string name = id + "_" + tag + "." + ext;
  // One plain name directly inside the copies' folder: no separator, no NUL.
  if (id.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    throw std::runtime_error("the cloud document's id or format can't name a file");
  return name;
}

fs::path cloud_file(const Json& document) {
  const fs::path folder = server::env().home / ".cache" / "cloud";
  const fs::path copy = folder / cloud_copy_name(document);
  fs::create_directories(folder);
  std::error_code ec;
  // The name carries the tag of the content, so a file already there is taken as current without
  // asking the service, even when nobody is signed in. A changed hash leads to a new name and thus
  // a new download.
  if (fs::is_regular_file(copy, ec)) return copy;
  const std::string key = account_key();
  if (key.empty()) throw std::runtime_error("not signed in");
  download(json_io::text_member(document, "document_id"), key, copy);
  return copy;
}

void reset_cloud_cache() { store(std::make_shared<CloudList>()); }

void expire_cloud_cache() {
  // A changed copy is stored, since readers may still hold the present list. Taking the full 60
  // seconds off makes even a list fetched just now due, while its documents remain as the fallback
  // for a failed fetch.
  auto aged = std::make_shared<CloudList>(*cached());
  aged->t -= kCloudListTtlSeconds;
  store(std::move(aged));
}

}  // namespace vt::mcp
