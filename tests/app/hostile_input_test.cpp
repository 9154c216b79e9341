// The real program against hostile clients and input: deeply nested JSON, bodies too large to
// hold, another user's connection, slow and idle clients.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "support/server_process.hpp"
#include "support/spawn_program.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A value of /proc/<pid>/status in kB (VmHWM, Threads, ...); -1 when absent.
long proc_status(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The colon keeps a key from matching a longer one that starts alike. stol skips the blanks
  // after it and stops at the unit, so "VmHWM:   5120 kB" gives 5120.
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// Valid JSON of two bytes a level: nested(2) is "[[]]". Only its depth makes it hard for a parser
// that recurses.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// GoogleTest builds a new fixture for each test, so each one starts its server on an empty home of
// its own.
class HostileInput : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path home() const { return dir_.path() / "home"; }
  // The header that the token routes ask for. The token is read from the running server and so
  // belongs to that one process.
  std::pair<std::string, std::string> token(const ServerProcess& server) const {
    return {"X-VT-Token", server.token()};
  }
};

TEST_F(HostileInput, HostileBodiesAreAnsweredAndTheProgramLivesOn) {
  const std::string deep = nested(100000);
  // 150000 levels make 300000 characters, more than the 200000 that a preview returns, so the
  // preview below must be cut and say so.
  write_file(home() / "My Veltrada" / "deep.json", nested(150000));
  ServerProcess server({.home = home()});
  const int port = server.port();
  const Json listing = Json::parse(http_request(port, "GET", "/qvl/warehouse/documents").body);
  // The id is read from the first entry, so the test stops here if the document was not listed.
  ASSERT_EQ(listing["documents"].size(), 1u);
  const std::string deep_id = listing["documents"][0]["document_id"];

  struct Case {
    const char* name;
    std::string method;
    std::string target;
    bool with_token;
    std::string body;
    int status;
    std::string answer;
  };
  // The same deep body gets a different answer from each route, and the exact bytes are compared.
  // In the batch row one message that is too deep makes the whole batch fail, although a plain
  // ping follows it. The large bodies go without a token, so they can be answered without being
  // kept.
  const Case cases[] = {
      {"deep nesting on /mcp", "POST", "/mcp", false, deep, 400,
       R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32700, "message": "Parse error"}})"},
      {"deep nesting in a note", "POST", "/qvl/local/note", true, deep, 500,
       R"({"error": "failed"})"},
      {"deep nesting in a flow save", "POST", "/qvl/local/dataprep/flow", true, deep, 400,
       R"({"error": "bad json"})"},
      {"deep nesting in a batch of MCP messages", "POST", "/mcp", false,
       "[" + nested(300) + ", {\"id\": 1, \"method\": \"ping\"}]", 400,
       R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32700, "message": "Parse error"}})"},
      {"100 MiB without a token to an unknown route", "POST", "/qvl/nothing", false,
       std::string(100u << 20, 'x'), 200, "{}"},
      {"100 MiB to a token route without the token", "POST", "/qvl/local/note", false,
       std::string(100u << 20, 'x'), 403, R"({"error": "bad_token"})"},
  };
  // One server takes all the rows in turn, so a body that brought it down would also fail the rows
  // after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.with_token) headers.push_back(token(server));
    const auto r = http_request(port, c.method, c.target, headers, c.body, 60);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.answer);
  }

  // A deeply nested document previews as its text.
  const auto preview =
      http_request(port, "GET", "/qvl/warehouse/documents/" + deep_id + "/preview");
  ASSERT_EQ(preview.status, 200);
  const Json p = Json::parse(preview.body);
  // The parser's limit does not apply here: the file is shown as plain characters, and the missing
  // text_format below confirms that it was not laid out as JSON.
  EXPECT_EQ(p["text"].get<std::string>().size(), 200000u);
  EXPECT_EQ(p["truncated"], true);
  EXPECT_FALSE(p.contains("text_format"));

  // Asked after all the bodies and the preview, so an answer means the process has survived them.
  EXPECT_EQ(http_request(port, "GET", "/qvl/local/alive").status, 200);
  // Neither refused body was held: memory stays far below their 100 MiB.
  EXPECT_LT(proc_status(server.pid(), "VmHWM"), 60 * 1024);
}

TEST_F(HostileInput, BodiesTooLargeToHoldAreRefusedFromTheHead) {
  ServerProcess server({.home = home()});
  // Announces 64 MiB and one byte, 67108865, but sends only the first few bytes of the body. The
  // rest never comes, so the answer has to be decided from the head. The token is valid, which
  // leaves the size as the reason for refusal.
  const std::string head = "POST /qvl/local/note HTTP/1.0\r\nHost: 127.0.0.1\r\nX-VT-Token: " +
                           server.token() + "\r\nContent-Length: " +
                           std::to_string((64ull << 20) + 1) + "\r\n\r\n{\"text\": ";
  const auto r = raw_exchange(server.port(), head, 10);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, R"({"error": "too_large"})");
}

TEST_F(HostileInput, UploadsGoStraightToTheirFile) {
  ServerProcess server({.home = home()});
  // This is above the size that the note route refuses, so uploads must take a path without that
  // limit.
  const std::string bytes(100u << 20, 'u');
  const auto r = http_request(server.port(), "POST", "/qvl/local/upload",
                              {token(server), {"X-Filename", "big.bin"}}, bytes, 60);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok": true, "name": "big.bin"})");
  EXPECT_EQ(fs::file_size(home() / "My Veltrada" / "big.bin"), bytes.size());
  // VmHWM is the peak of resident memory in kB. The bound is 61440 kB, or 60 MiB, so the 100 MiB
  // body cannot have been in memory as a whole at any moment.
  EXPECT_LT(proc_status(server.pid(), "VmHWM"), 60 * 1024);
}

// Any other account on this computer could read the write token from the page and drive the
// token-free MCP route; only the program's own user is served.
TEST_F(HostileInput, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a client as nobody needs root";
  for (const char* tool : {"/usr/bin/setpriv", "/usr/bin/curl"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  ServerProcess server({.home = home()});
  const fs::path out = dir_.path() / "curl.out", err = dir_.path() / "curl.err";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  // setpriv drops to user and group 65534 and then becomes curl, so the connection belongs to
  // another account. The -w text puts the status on a line after the body, which gives the two
  // lines expected below.
  const pid_t pid = spawn_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", "/usr/bin/curl", "-s", "-S", "-m", "20",
                                   "-w", "\n%{http_code}", url},
                                  {{"PATH", "/usr/bin:/bin"}}, out, err);
  int status = 0;
  // The output file is complete only once curl has ended, so the wait comes before the read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(read_file(out), "forbidden peer\n403") << read_file_or_empty(err);
  EXPECT_EQ(server.stdout_text().find("token"), std::string::npos);
  // The program's own user is served as ever.
  EXPECT_EQ(http_request(server.port(), "GET", "/qvl/local/alive").status, 200);
}

// One byte every few seconds kept a connection forever while each read had its own time-out.
TEST_F(HostileInput, ASlowHeadIsCutOff) {
  ServerProcess server({.home = home()});
  const int fd = connect_to("127.0.0.1", server.port());
  ASSERT_GE(fd, 0);
  const std::string head = "GET /qvl/local/alive HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Pad: ";
  const auto start = Clock::now();
  bool closed = false;
  // Each round sends one byte and then waits up to 5 seconds for the server, so about 18 bytes
  // leave in 90 seconds, not even the whole request line. The 90 seconds only end the test if the
  // server never hangs up; the limit checked below is 60.
  for (std::size_t i = 0; !closed && Clock::now() - start < std::chrono::seconds(90); ++i) {
    const char byte = i < head.size() ? head[i] : 'a';
    // Without MSG_NOSIGNAL, writing to a connection that the server has closed would raise SIGPIPE
    // and end the test program.
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) == 1) {
      char buf[256];
      // Zero is an orderly close and a negative result a reset; both count as closed. If the
      // server sends an answer first, the loop goes on until the connection itself ends.
      closed = ::recv(fd, buf, sizeof buf, 0) <= 0;
    }
  }
  const auto lasted = Clock::now() - start;
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(lasted, std::chrono::seconds(60));
  EXPECT_EQ(http_request(server.port(), "GET", "/qvl/local/alive").status, 200);
}

TEST_F(HostileInput, IdleConnectionsDoNotMakeAThreadEach) {
  ServerProcess server({.home = home()});
  // Counted before the connections are opened, so the threads that the program runs anyway are not
  // charged to them.
  const long before = proc_status(server.pid(), "Threads");
  std::vector<int> idle;
  // 300 connections are more than the 256 extra threads allowed below, so one thread for each
  // would fail the test.
  for (int i = 0; i < 300; ++i) {
    const int fd = connect_to("127.0.0.1", server.port());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // Gives the server time to accept the connections before its threads are counted.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long during = proc_status(server.pid(), "Threads");
  EXPECT_LE(during, before + 256);
  for (int fd : idle) ::close(fd);
  // Once they are gone, the program answers again.
  EXPECT_EQ(http_request(server.port(), "GET", "/qvl/local/alive", {}, "", 30).status, 200);
}

// Documents swapped after the listing for what would hold a reader, or for a link out of the
// folder: every route that reads them answers at once, and nothing outside is read.
TEST_F(HostileInput, PipesSocketsAndSwappedLinksInTheMyFolder) {
  const fs::path my = home() / "My Veltrada";
  // They begin as ordinary files so that the listing gives each an id. The swap comes afterwards,
  // and the requests then use ids that were valid when they were handed out.
  for (const char* name : {"pipe.txt", "socket.txt", "link.txt"})
    write_file(my / name, std::string("was ") + name);
  write_file(dir_.path() / "outside" / "secret.txt", "secret");
  ServerProcess server({.home = home()});
  const int port = server.port();
  const Json listing = Json::parse(http_request(port, "GET", "/qvl/warehouse/documents").body);
  std::map<std::string, std::string> ids;
  for (const auto& d : listing["documents"]) ids[d["name"]] = d["document_id"];
  ASSERT_EQ(ids.size(), 3u);

  fs::remove(my / "pipe.txt");
  // Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody does
  // here, so a route that simply opened the file would hang.
  ASSERT_EQ(::mkfifo((my / "pipe.txt").c_str(), 0600), 0);
  // bind creates the socket file itself and fails if the path is already taken, so the old file
  // has to go first.
  fs::remove(my / "socket.txt");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (my / "socket.txt").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::remove(my / "link.txt");
  // The link has a listed name inside the folder while its target lies outside, so checking the
  // name alone would not notice.
  fs::create_symlink(dir_.path() / "outside" / "secret.txt", my / "link.txt");

  // Raw and preview must give the same 404 for each kind of file, so the answer does not reveal
  // what has taken the document's place.
  for (const auto& [name, id] : ids) {
    for (const char* action : {"raw", "preview"}) {
      SCOPED_TRACE(name + " " + action);
      const auto r = http_request(port, "GET",
                                  "/qvl/warehouse/documents/" + id + "/" + action, {}, "", 10);
      EXPECT_EQ(r.status, 404);
      EXPECT_EQ(r.body, R"({"error": "not_found"})");
    }
  }
  // The query joins a word from the file outside with one from the replaced documents. No match
  // means that neither the link's target nor the old text was searched.
  const std::string search =
      R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "veltrada_search", )"
      R"("arguments": {"query": "secret was"}}})";
  const auto searched = http_request(port, "POST", "/mcp", {}, search, 10);
  EXPECT_EQ(searched.status, 200);
  EXPECT_EQ(Json::parse(searched.body)["result"]["content"][0]["text"],
            "No files match \"secret was\".");
  ::close(sock);
}

}  // namespace
}  // namespace vt::test
