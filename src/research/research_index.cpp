/*
 * Answers the research index from memory, then from the disk copy, then from the vendor over HTTP,
 * and fetches single documents into a cache folder. One lock is held through the whole index path,
 * a fetch included, so unforced callers that arrive meanwhile wait and then find the result in
 * memory. A stale index is handed out while a detached thread calls the same function again with
 * `force`. Documents are looked up in the index first, then downloaded to a partial file that
 * takes its final name only after everything succeeded.
 */
#include "research/research_index.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/atomic_write.hpp"
#include "common/files.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/log.hpp"
#include "common/temporary_name.hpp"
#include "common/url.hpp"
#include "common/wall_clock.hpp"
#include "workspace/environment.hpp"

namespace vt::server {
namespace {

constexpr double kIndexFetchSeconds = 30;
constexpr double kDocumentFetchSeconds = 120;

struct IndexCache {
  std::mutex lock;  // the research index lock: held through a fetch
  std::optional<Json> data;
  double t = 0;       // time of the last fetch or refresh start
  std::string owner;  // the home folder and vendor address the index belongs to
};

IndexCache& cache() {
  static IndexCache c;
  return c;
}

fs::path index_file() { return env().home / ".cache" / "research-index.json"; }

// Only the outer shape is checked, so code that walks `docs` must still test each entry. The
// `contains` test has to come first, because reading a missing key of a const object is undefined.
bool is_index(const Json& value) {
  return value.is_object() && value.contains("docs") && value["docs"].is_array();
}

// A missing, unreadable or malformed file all give nothing, which sends the caller on to a fetch
// instead of failing.
std::optional<Json> read_disk_index() {
  const auto text = files::read_file_if_readable(index_file());
  if (!text) return std::nullopt;
  auto parsed = json_io::parse(*text);
  if (parsed && is_index(*parsed)) return parsed;
  return std::nullopt;
}

// Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
// format. Each turn inflates into a 64 KiB buffer and appends the used part: with 1000 bytes left
// over, 64536 are added. The loop goes on while input remains or the buffer came back full, since
// zlib may then hold more output. Running out of input before the end marker is an error, so a
// truncated index is never parsed.
std::string gunzip(const std::string& data) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("gzip: cannot start");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&z);
      throw std::runtime_error("gzip: broken data");
    }
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (status != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("gzip: data ends early");
  return out;
}

// Fetches the light, compressed index. Throws when the vendor cannot be reached, answers an
// error status, or sends something that is not an index (so that it is never cached).
Json fetch_index() {
  const http::Response r =
      http::get(env().remote + "/qvl/public/research?lite=1&gz=1", kIndexFetchSeconds);
  if (!r.ok()) throw std::runtime_error("HTTP status " + std::to_string(r.status));
  // The body is unpacked only when it starts with the gzip signature, so an answer in plain JSON
  // is accepted too.
  const std::string body = r.body.rfind("\x1f\x8b", 0) == 0 ? gunzip(r.body) : r.body;
  auto parsed = json_io::parse(body);
  if (!parsed || !is_index(*parsed)) throw std::runtime_error("the answer is not an index");
  return std::move(*parsed);
}

// A failed save is only logged: the fetched index still serves from memory, and what is lost is
// the copy for the next start.
void save_disk_index(const Json& index) {
  try {
    std::filesystem::create_directories(index_file().parent_path());
    write_file_atomic(index_file(), json_io::encode_answer(index));
  } catch (const std::exception& e) {
    log::line("research", std::string("cannot keep the index on disk: ") + e.what());
  }
}

// The id becomes the last part of a path, where a separator or ".." would lead out of the cache
// folder. The explicit length 3 is needed because the set contains a NUL, at which a string built
// from the literal alone would stop.
bool is_plain_file_name(const std::string& id) {
  return !id.empty() && id != "." && id != ".." &&
         id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Streams the document into a partial file of its own and renames it over the copy, so that
// two downloads at once (in this process or the console program) never mix their bytes.
void download_copy(const std::string& id, const fs::path& copy) {
  // The partial file lies beside the copy because rename works only within one file system, where
  // it replaces the name in a single step.
  const auto created = temporary_name::create_beside(copy, temporary_name::kPartEnding, 0644);
  const fs::path& part = created.path;
  const int fd = created.fd;
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create the copy");
  bool write_failed = false;
  http::Response r;
  try {
    http::Request request;
    request.url = env().remote + "/qvl/public/research/doc/" + url::percent_encode(id, "") + "/raw";
    request.timeout_s = kDocumentFetchSeconds;
    // write may take less than it was given, say 3000 of 8192 bytes, so the loop continues with
    // the remaining 5192. `write_failed` records a disk error, so that it can be told apart from a
    // bad HTTP status once the transfer has ended.
    r = http::send_streamed(request, [&](std::string_view piece) {
      while (!piece.empty()) {
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          write_failed = true;
          return false;
        }
        piece.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    });
  } catch (...) {
    ::close(fd);
    ::unlink(part.c_str());
    throw;
  }
  // Some file systems report a delayed write error only at close, so its result counts as part of
  // the write.
  const bool closed = ::close(fd) == 0;
  std::string problem;
  if (write_failed || !closed) problem = "cannot write the copy";
  else if (!r.ok()) problem = "HTTP status " + std::to_string(r.status);
  // The rename runs only when no problem was found, so the body of an error answer never becomes
  // the kept copy.
  if (problem.empty() && ::rename(part.c_str(), copy.c_str()) != 0) problem = "cannot keep the copy";
  if (!problem.empty()) {
    ::unlink(part.c_str());
    throw std::runtime_error(problem);
  }
}

}  // namespace

Json empty_research_index() {
  return Json{{"ok", true}, {"docs", Json::array()}, {"targets", Json::object()}};
}

Json unreachable_research_index() {
  Json index = empty_research_index();
  index["offline"] = true;
  return index;
}

Json research_index(bool force) {
  IndexCache& c = cache();
  std::unique_lock lock(c.lock);
  // Memory belongs to one pair of home folder and vendor address; when either changes, it is
  // dropped so that one library is not answered for another.
  const std::string owner = env().home.string() + "\n" + env().remote;
  if (c.owner != owner) {
    c.data.reset();
    c.t = 0;
    c.owner = owner;
  }
  if (!c.data) {
    if (auto disk = read_disk_index()) {
      c.data = std::move(disk);
      // Time 0 marks the disk copy as stale whatever its real age: the first call answers it at
      // once and starts a refresh.
      c.t = 0;
    }
  }
  const double now = wall_clock::now_seconds();
  // With a fetch at second 1000, a call at 4599 is still answered from memory and one at 4600
  // counts as stale.
  if (c.data && !force && now - c.t < kIndexTtlSeconds) return *c.data;
  if (c.data && !force) {
    // Stale: answer it now and refresh once in the background. Setting t first keeps later
    // callers from starting more refreshes.
    c.t = now;
    std::thread([] {
      try {
        // `force` skips both early returns, so this call goes on to fetch instead of starting yet
        // another thread. It needs the lock its starter holds and so waits until that call has
        // returned.
        research_index(true);
      } catch (const std::exception& e) {
        log::line("research", std::string("refresh failed: ") + e.what());
      }
    }).detach();
    return *c.data;
  }
  try {
    Json fresh = fetch_index();
    // Saving comes before the move, which would leave `fresh` without its content.
    save_disk_index(fresh);
    c.data = std::move(fresh);
  } catch (const std::exception& e) {
    log::line("research", std::string("index fetch failed, using cache: ") + e.what());
    // The disk copy is preferred to memory because another process may have written a newer one
    // since.
    if (auto disk = read_disk_index()) c.data = std::move(disk);
    else if (!c.data) c.data = unreachable_research_index();
  }
  // The time is set after a failure too, so an unreachable vendor is not asked again on every
  // call; the next unforced attempt comes after 3600 seconds.
  c.t = wall_clock::now_seconds();
  return *c.data;
}

// The search runs on a copy of the index, without the lock. Entries without a string id are passed
// over, and of duplicate ids the first wins.
std::optional<Json> research_meta(const std::string& id) {
  const Json index = research_index();
  for (const auto& entry : index["docs"])
    if (entry.is_object() && entry.contains("id") && entry["id"].is_string() && entry["id"] == id)
      return entry;
  return std::nullopt;
}

std::optional<ResearchFile> research_file(const std::string& id) {
  if (!is_plain_file_name(id)) return std::nullopt;
  auto entry = research_meta(id);
  if (!entry) return std::nullopt;
  const fs::path folder = env().cache;
  std::filesystem::create_directories(folder);
  const fs::path copy = folder / id;
  std::error_code ec;
  // Existence alone decides: a copy already there is returned without comparing it with the
  // vendor's document. If the check itself fails, the answer is false and a download is tried.
  if (!std::filesystem::exists(copy, ec)) download_copy(id, copy);
  return ResearchFile{copy, std::move(*entry)};
}

void start_research_warm_up() {
  std::thread([] {
    // An exception that left a thread's function would end the whole process, so it is caught and
    // logged here.
    try {
      research_index();
    } catch (const std::exception& e) {
      log::line("research", std::string("warm-up failed: ") + e.what());
    }
  }).detach();
}

}  // namespace vt::server
