// A stand-in companion app for tests: it keeps the app's contract (the token check, root-based
// routes, /upmedia/ renders made with ffmpeg) and echoes what it received. Built twice: as a
// working app, and with VT_STAND_IN_FAILS as one whose start fails.
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "companion/montavo_abi.h"

extern char** environ;

namespace {

std::map<std::string, std::string> g_settings;
std::mutex g_log_lock;

// Names are compared without regard to case and the first match wins. A missing header and an
// empty one both give "".
std::string header_of(const montavo_request* r, const std::string& name) {
  for (size_t i = 0; i < r->header_count; ++i)
    if (strcasecmp(r->header_names[i], name.c_str()) == 0) return r->header_values[i];
  return "";
}

// The "=" is part of the prefix, so "sizes=1" does not match "size". The value comes back as sent,
// without percent-decoding: "size=5&status=404" gives "404" for "status".
std::string query_value(const std::string& query, const std::string& name) {
  std::istringstream pairs(query);
  std::string pair;
  while (std::getline(pairs, pair, '&'))
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
  return "";
}

void answer(const montavo_writer* w, int status, const std::string& type, const std::string& body,
            std::vector<std::pair<std::string, std::string>> extra = {}) {
  extra.emplace_back("Content-Type", type);
  extra.emplace_back("Content-Length", std::to_string(body.size()));
  // These pointers borrow from the strings in `extra`, so they are collected only after its last
  // emplace_back, which could move the strings.
  std::vector<const char*> names, values;
  for (auto& [n, v] : extra) {
    names.push_back(n.c_str());
    values.push_back(v.c_str());
  }
  if (w->begin(w->context, status, names.data(), values.data(), names.size()))
    w->write(w->context, body.data(), body.size());
}

// The byte at position i of the large answers and of the tests' large bodies.
char pattern_byte(std::uint64_t i) { return static_cast<char>('a' + (i * 7 + i / 4096) % 26); }

// Appends "METHOD /path?query" to requests.log in the state folder.
void record(const montavo_request* r) {
  // Held for the whole line, so that requests answered at the same time cannot mix their lines in
  // the log.
  std::lock_guard<std::mutex> hold(g_log_lock);
  std::ofstream log(g_settings["MV_LOCAL_STATE"] + "/requests.log", std::ios::app);
  log << r->method << " " << r->path << (*r->query ? "?" : "") << r->query << "\n";
}

std::string read_whole_body(const montavo_request* r) {
  std::string body;
  char buffer[65536];
  for (;;) {
    long long n = r->read_body(r->body_context, buffer, sizeof buffer);
    // The end of the body and a failed read look the same here: both return what has arrived so
    // far.
    if (n <= 0) return body;
    body.append(buffer, static_cast<size_t>(n));
  }
}

// Counts and checks the body against the pattern without holding it.
void answer_sink(const montavo_request* r, const montavo_writer* w) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t count = 0;
  bool matches = true;
  for (;;) {
    long long n = r->read_body(r->body_context, buffer.data(), buffer.size());
    if (n <= 0) break;
    // `count` carries the position over from earlier reads, so the check does not depend on how
    // the body was cut. The i / 4096 term shifts the pattern by one letter per 4096 bytes:
    // position 4096 holds 'v' (28673 % 26 = 21), where 7 * i alone would give 'u'.
    for (long long i = 0; i < n; ++i) matches = matches && buffer[i] == pattern_byte(count + i);
    count += static_cast<std::uint64_t>(n);
  }
  answer(w, 200, "application/json", nlohmann::json{{"bytes", count}, {"matches", matches}}.dump());
}

void answer_big(const montavo_request* r, const montavo_writer* w) {
  const std::uint64_t size = std::stoull(query_value(r->query, "size"));
  // Kept in a named string because `values` holds a pointer into it until begin has run.
  const std::string length = std::to_string(size);
  const char* names[] = {"Content-Type", "Content-Length"};
  const char* values[] = {"application/octet-stream", length.c_str()};
  if (!w->begin(w->context, 200, names, values, 2)) return;
  std::vector<char> piece(65536);
  for (std::uint64_t at = 0; at < size;) {
    // The last piece may be shorter: a size of 100000 is sent as 65536 and then 34464 bytes.
    size_t n = static_cast<size_t>(std::min<std::uint64_t>(piece.size(), size - at));
    for (size_t i = 0; i < n; ++i) piece[i] = pattern_byte(at + i);
    if (!w->write(w->context, piece.data(), n)) return;
    at += n;
  }
}

// An answer that stops after 10 of the 100 bytes it announced.
void answer_short(const montavo_writer* w) {
  const char* names[] = {"Content-Type", "Content-Length"};
  const char* values[] = {"text/plain", "100"};
  if (w->begin(w->context, 200, names, values, 2)) w->write(w->context, "0123456789", 10);
}

// An answer whose end is the end of the connection, and one sent in chunks.
void answer_unsized(const montavo_writer* w, bool chunked) {
  const char* names[] = {"Content-Type", "Transfer-Encoding"};
  const char* values[] = {"text/plain", "chunked"};
  // Both arrays hold two entries; a count of 1 leaves the Transfer-Encoding header out of the
  // plain answer.
  if (!w->begin(w->context, 200, names, values, chunked ? 2 : 1)) return;
  // Each chunk is its length in hex, CRLF, the data, CRLF; the chunk of length 0 ends the body.
  // The 5 and 7 bytes join to the same "hello, world" as the plain form.
  const std::string body = chunked ? "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n" : "hello, world";
  w->write(w->context, body.data(), body.size());
}

void answer_render(const montavo_request* r, const montavo_writer* w) {
  // The request's address makes the name distinct among requests that are alive at the same time,
  // so parallel renders do not write to one file.
  const std::string out = g_settings["MV_LOCAL_MEDIA"] + "/render-" +
                          std::to_string(reinterpret_cast<std::uintptr_t>(r)) + ".mp4";
  std::vector<std::string> args = {
      "ffmpeg",   "-loglevel", "error", "-y",
      "-f",       "lavfi",     "-i",    "testsrc=duration=1:size=64x64:rate=5",
      "-pix_fmt", "yuv420p",   "-f",    "mp4",
      out};
  // posix_spawnp wants writable char pointers closed by a null. They point into `args`, which must
  // stay unchanged until the program has been spawned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Stays -1 when ffmpeg cannot be spawned, which leads to the same 500 as a render that exits
  // with an error.
  int status = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  // The whole video is read into memory and the file removed before the outcome is judged, so
  // neither answer leaves a render behind.
  std::ifstream file(out, std::ios::binary);
  std::string video((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  if (status != 0 || video.empty()) return answer(w, 500, "text/plain", "render failed");
  answer(w, 200, "video/mp4", video);
}

void answer_echo(const montavo_request* r, const montavo_writer* w) {
  nlohmann::json headers = nlohmann::json::object();
  // Header names become object keys, so of two headers with the same spelling the last value is
  // the one echoed.
  for (size_t i = 0; i < r->header_count; ++i) headers[r->header_names[i]] = r->header_values[i];
  nlohmann::json echo = {{"method", r->method},
                         {"path", r->path},
                         {"query", r->query},
                         {"headers", headers},
                         {"body", read_whole_body(r)}};
  // The caller picks the status of the echo: "?status=404" gives a 404 with the same JSON body,
  // and without the parameter it is 200.
  std::string status = query_value(r->query, "status");
  answer(w, status.empty() ? 200 : std::stoi(status), "application/json", echo.dump(),
         {{"X-Echo", "yes"}, {"Keep-Alive", "timeout=5"}, {"Cache-Control", "private"}});
}

}  // namespace

extern "C" int montavo_app_init(const char* const* names, const char* const* values, size_t count,
                                char* error, size_t capacity) {
  // Fills the settings that later requests read for the token and the folders; a name given twice
  // keeps its last value.
  for (size_t i = 0; i < count; ++i) g_settings[names[i]] = values[i];
#ifdef VT_STAND_IN_FAILS
  // Longer than 400 characters and with markup characters in it; snprintf cuts it to `capacity`
  // and still ends it with a null.
  std::string why = "the video engine <broken> & gone; " + std::string(400, 'x');
  std::snprintf(error, capacity, "%s", why.c_str());
  return 1;
#else
  std::error_code ec;
  std::filesystem::create_directories(g_settings["MV_LOCAL_MEDIA"], ec);
  // Written before the token is checked, so a start that is then refused leaves a line as well.
  std::ofstream(g_settings["MV_LOCAL_STATE"] + "/starts.log", std::ios::app) << "started\n";
  // The token must be exactly 32 characters long, and the media folder must exist or have been
  // created.
  if (g_settings["MV_LOCAL_TOKEN"].size() != 32 || ec) {
    std::snprintf(error, capacity, "no token");
    return 1;
  }
  (void)error;
  (void)capacity;
  return 0;
#endif
}

// The token is checked before record() runs, so a refused request leaves no line in requests.log.
// The fixed routes match the whole path, /upmedia/ matches as a prefix, and every other path is
// echoed.
extern "C" void app(const montavo_request* r, const montavo_writer* w) {
  if (header_of(r, "X-Vt-Local-Token") != g_settings["MV_LOCAL_TOKEN"])
    return answer(w, 403, "text/plain", "wrong token");
  record(r);
  const std::string path = r->path;
  if (path == "/sink") return answer_sink(r, w);
  if (path == "/big") return answer_big(r, w);
  if (path == "/short") return answer_short(w);
  if (path == "/unsized") return answer_unsized(w, false);
  if (path == "/chunked") return answer_unsized(w, true);
  if (path.rfind("/upmedia/", 0) == 0) return answer_render(r, w);
  answer_echo(r, w);
}
