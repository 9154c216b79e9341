/*
 * Lets a test call the server's dispatch directly: make_request() builds the request, dispatch()
 * passes it to handle_request with a RecordingResponder, and the test reads the recorded status,
 * headers and body. install_test_environment() replaces the process-wide server environment, so it
 * affects every later dispatch.
 */
#include "support/route_harness.hpp"

#include <stdexcept>

#include "app/route_table.hpp"
#include "common/url.hpp"

namespace vt::test {

bool RecordingResponder::begin(int s, const server::Headers& h) {
  // Only the first begin counts; a second one is refused and leaves the recorded status and
  // headers as they were.
  if (started_) return false;
  started_ = true;
  status = s;
  headers = h;
  return true;
}

// Pieces are joined in order, so a streamed answer reads like one written at once.
bool RecordingResponder::write(std::string_view data) {
  body.append(data);
  return true;
}

std::string RecordingResponder::header(const std::string& name) const {
  return server::find_header(headers, name).value_or("");
}

Json RecordingResponder::json() const { return Json::parse(body); }

server::Request make_request(const std::string& method, const std::string& target, int port,
                             const std::string& token, const std::string& body,
                             server::Headers more) {
  server::Request r;
  r.method = method;
  r.target = target;
  std::tie(r.path, r.query) = url::split_target(target);
  r.headers = {{"Host", "127.0.0.1:" + std::to_string(port)}};
  if (!token.empty()) r.headers.emplace_back("X-VT-Token", token);
  // Appended after Host and the token, so a repeated name in `more` adds a second header and does
  // not replace the first.
  r.headers.insert(r.headers.end(), more.begin(), more.end());
  r.peer_address = "127.0.0.1";
  r.content_length = body.size();
  r.read_body = server::body_from(body);
  return r;
}

const server::Environment& install_test_environment(const std::filesystem::path& home, int port,
                                                    const std::string& token,
                                                    const std::string& extra_bind) {
  // Starts from the process's own settings, so a field not set below keeps the value read there.
  server::Environment e = server::read_environment();
  e.port = port;
  e.token = token;
  e.extra_bind = extra_bind;
  e.home = home;
  e.config = home / "config.json";
  e.secrets = home / "secrets.json";
  e.cache = home / ".cache" / "research";
  e.trash = home / ".trash";
  e.my_folder = home / "My Veltrada";
  e.allowed_hosts = {"127.0.0.1", "localhost"};
  // The extra address must also be an allowed host; an empty one is left out of the list.
  if (!extra_bind.empty()) e.allowed_hosts.push_back(extra_bind);
  server::initialise(std::move(e));
  return server::env();
}

RecordingResponder dispatch(server::Request request) {
  RecordingResponder out;
  server::handle_request(request, out);
  return out;
}

}  // namespace vt::test
