#pragma once
// Drives the server's dispatch in-process, without a socket: build a request, hand it to
// handle_request, and read back what was answered.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "http/http_types.hpp"
#include "workspace/environment.hpp"

namespace vt::test {

// Keeps what a handler answered.
class RecordingResponder : public server::Responder {
 public:
  bool begin(int status, const server::Headers& headers) override;
  bool write(std::string_view data) override;

  int status = 0;
  server::Headers headers;
  std::string body;
  std::string header(const std::string& name) const;  // "" when absent
  Json json() const;                                  // the body parsed (throws when not JSON)
};

// A request as the page on 127.0.0.1:<port> would send it: Host set, and X-VT-Token when
// `token` is not empty. `target` may hold a query.
server::Request make_request(const std::string& method, const std::string& target, int port,
                             const std::string& token = "", const std::string& body = "",
                             server::Headers more = {});

// Installs an environment for in-process tests: the process's settings with the home folder,
// port, token and extra address replaced. Returns what was installed.
const server::Environment& install_test_environment(const std::filesystem::path& home,
                                                    int port = 9720,
                                                    const std::string& token = "test-token",
                                                    const std::string& extra_bind = "");

// Runs the server's dispatch on a request and returns what it answered.
RecordingResponder dispatch(server::Request request);

}  // namespace vt::test
