// The real program, started on a free port with a temporary home, spoken to over HTTP.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include "common/json.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

// Each test gets a fresh temporary folder. home() only names a path inside it and creates nothing,
// so a test can tell from its existence whether the program got as far as making its home.
class ServerBinary : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path home() const { return dir_.path() / "home"; }
};

TEST_F(ServerBinary, AnswersWithTheExactHeadAndBody) {
  ServerProcess server({.home = home()});
  // The whole output is compared, so one extra line on stdout fails the test as well as a changed
  // address.
  EXPECT_EQ(server.stdout_text(), "Veltrada local on http://127.0.0.1:" +
                                      std::to_string(server.port()) + "/workspace#warehouse\n");
  EXPECT_TRUE(std::filesystem::is_directory(home()));
  auto r = http_request(server.port(), "GET", "/qvl/local/alive");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok": true})");
  // The names go into a vector in the order received, so the comparison also catches a header that
  // moved or was sent twice.
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length",
                                             "Cache-Control", "X-Content-Type-Options"}));
  // The status line has 15 characters and its line end 2, which makes the 17 compared here. The
  // answer stays HTTP/1.0.
  EXPECT_EQ(r.head.substr(0, 17), "HTTP/1.0 200 OK\r\n");
  // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
  // rest of the value free.
  EXPECT_EQ(r.header("Server").rfind("VeltradaLocal/0.1", 0), 0u);
}

// One call from the page connects Claude Desktop to the console program installed beside this
// one, which Claude Desktop can then start as it is.
TEST_F(ServerBinary, ConnectsClaudeDesktopToTheInstalledConsoleProgram) {
  const auto config = dir_.path() / "config";
  // The config folder is redirected into the temporary folder, so the test writes its settings
  // there and not into those of the person running it.
  ServerProcess server({.home = home(), .env = {{"XDG_CONFIG_HOME", config.string()}}});
  const std::vector<std::pair<std::string, std::string>> page = {{"X-VT-Token", server.token()}};
  auto connected = http_request(server.port(), "POST", "/qvl/local/connect-claude", page);
  // The steps below read the file this call writes, so a failure here ends the test and prints the
  // answer's body.
  ASSERT_EQ(connected.status, 200) << connected.body;
  const auto file = config / "Claude" / "claude_desktop_config.json";
  EXPECT_EQ(Json::parse(connected.body), (Json{{"ok", true}, {"path", file.string()}}));
  const Json settings = Json::parse(read_file(file));
  const std::string command = settings["mcpServers"]["veltrada"]["command"];
  EXPECT_EQ(command, (std::filesystem::path(VT_BIN_DIR) / "veltrada-mcp").string());
  EXPECT_EQ(::access(command.c_str(), X_OK), 0) << "the console program is there to start";
  EXPECT_FALSE(settings["mcpServers"]["veltrada"].contains("args"));

  // Asked after the connection was made, so claude_added reflects the settings file written above.
  auto info = http_request(server.port(), "GET", "/qvl/local/connect-info");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(Json::parse(info.body),
            (Json{{"mcp_url", "http://localhost:" + std::to_string(server.port()) + "/mcp"},
                  {"claude_desktop", true},
                  {"claude_added", true}}));
}

// The version comes from version.txt beside the program; this program installs no updates.
TEST_F(ServerBinary, ShowsItsVersionAndHasNoUpdateToInstall) {
  ServerProcess server({.home = home()});
  // The trailing whitespace of version.txt, such as its final newline, is removed next, because
  // the answer is compared as exact text.
  std::string version = read_file(std::filesystem::path(VT_SOURCE_DIR) / "version.txt");
  while (!version.empty() && std::isspace(static_cast<unsigned char>(version.back()))) version.pop_back();
  auto shown = http_request(server.port(), "GET", "/qvl/local/version");
  EXPECT_EQ(shown.status, 200);
  EXPECT_EQ(shown.body, R"({"version": ")" + version + R"(", "update_ready": null})");
  // The token goes along so that the 409 speaks of the absent update and not of a caller without
  // permission.
  auto asked = http_request(server.port(), "POST", "/qvl/local/update-now",
                            {{"X-VT-Token", server.token()}});
  EXPECT_EQ(asked.status, 409);
  EXPECT_EQ(asked.body, R"({"error": "no_update"})");
}

TEST_F(ServerBinary, WireLevelAnswers) {
  ServerProcess server({.home = home()});
  const int port = server.port();
  // The requests below are written out by hand to control every byte. Those that should get past
  // the host check carry this line.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;
  };
  // The cases share one running server, so each also shows that the bad requests before it did not
  // stop the program. The foreign and absent Host cases use a path that answers 200 elsewhere,
  // which leaves the host as the sole reason for their 403.
  const Case cases[] = {
      {"HEAD", "HEAD /qvl/local/alive HTTP/1.0\r\n" + host + "\r\n", 501, ""},
      {"OPTIONS", "OPTIONS /qvl/local/alive HTTP/1.0\r\n" + host + "\r\n", 501,
       "Unsupported method"},
      {"foreign Host", "GET /qvl/local/alive HTTP/1.0\r\nHost: evil.example\r\n\r\n", 403,
       "forbidden host"},
      {"no Host at all", "GET /qvl/local/alive HTTP/1.0\r\n\r\n", 403, "forbidden host"},
      {"foreign Origin", "POST /x HTTP/1.0\r\n" + host + "Origin: https://evil.example\r\n\r\n",
       403, "forbidden origin"},
      {"bad Content-Length", "POST /x HTTP/1.0\r\n" + host + "Content-Length: ten\r\n\r\n", 500,
       R"({"error": "failed"})"},
      {"POST body read whole", "POST /x HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello",
       200, "{}"},
      {"blob storage", "GET /blob-storage/abc HTTP/1.0\r\n" + host + "\r\n", 200,
       R"({"values": []})"},
      {"unknown page", "GET /nothing HTTP/1.0\r\n" + host + "\r\n", 404,
       R"({"error": "not_found"})"},
      {"garbage", "NOT HTTP\r\n\r\n", 400, "Bad request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = raw_exchange(port, c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  // The client sees just a general failure for the bad length; the reason goes to the program's
  // log.
  EXPECT_NE(server.stderr_text().find("[local] POST /x bad Content-Length"), std::string::npos);
}

TEST_F(ServerBinary, LargeBodiesAreReadWhole) {
  ServerProcess server({.home = home()});
  // The size is 5,242,887 bytes. The odd 7 at the end keeps it from being a multiple of a
  // power-of-two buffer, so the last read is a partial one.
  const std::string body(5 * 1024 * 1024 + 7, 'x');
  auto r = http_request(server.port(), "POST", "/qvl/nothing", {}, body, 30);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");
}

// Connections that send nothing must not keep others waiting.
TEST_F(ServerBinary, IdleConnectionsDoNotBlockOthers) {
  ServerProcess server({.home = home()});
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(connect_to("127.0.0.1", server.port()));
  // All 40 connections must be open before the request is sent, or the test would prove less than
  // it claims.
  for (int fd : idle) ASSERT_GE(fd, 0);
  auto r = http_request(server.port(), "GET", "/qvl/local/alive", {}, "", 5);
  EXPECT_EQ(r.status, 200);
  for (int fd : idle) ::close(fd);
}

TEST_F(ServerBinary, InvalidPortsEndTheProgramAtOnce) {
  // 0 and 65536 lie just outside the range. "12.5" and "97 20" start with valid digits, so a
  // parser that stops at the first other character would take them for 12 and 97.
  for (const char* port : {"abc", "0", "65536", "-1", "12.5", "97 20"}) {
    SCOPED_TRACE(port);
    ServerProcess server({.home = home(), .env = {{"VT_LOCAL_PORT", port}}, .wait_ready = false});
    // Exit code 2 marks a bad setting; a port that cannot be bound ends the program with 1
    // instead.
    EXPECT_EQ(server.wait_exit(10), 2);
    EXPECT_NE(server.stderr_text().find("VT_LOCAL_PORT must be a whole number from 1 to 65535"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home()));  // nothing was created
  }
}

TEST_F(ServerBinary, ATakenPortIsReportedAndNothingIsServed) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero here, so bind() lets the kernel choose a free one, and getsockname() reads
  // it back for the program to collide with.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  ServerProcess server({.home = home(), .env = {{"VT_LOCAL_PORT", port}}, .wait_ready = false});
  EXPECT_EQ(server.wait_exit(10), 1);
  EXPECT_NE(server.stderr_text().find("[local] cannot listen on port " + port), std::string::npos);
  ::close(fd);
}

TEST_F(ServerBinary, ExtraAddressIsServedAndAcceptedAsHost) {
  {
    ServerProcess server({.home = home(), .env = {{"VT_LOCAL_EXTRA_BIND", "127.0.0.3"}}});
    auto r = raw_exchange(server.port(),
                          "GET /qvl/local/alive HTTP/1.0\r\nHost: 127.0.0.3:1\r\n\r\n", 10,
                          "127.0.0.3");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(server.stderr_text().find("also listening on 127.0.0.3"), std::string::npos);
  }
  // A second server without the setting refuses the same Host name, so the acceptance above comes
  // from the extra address and not from a general rule for loopback.
  ServerProcess plain({.home = home()});
  auto refused = raw_exchange(plain.port(),
                              "GET /qvl/local/alive HTTP/1.0\r\nHost: 127.0.0.3\r\n\r\n");
  EXPECT_EQ(refused.status, 403);
}

TEST_F(ServerBinary, AnExtraAddressThatCannotBeBoundLeavesNothingListening) {
  ServerProcess server({.home = home(),
                        .env = {{"VT_LOCAL_EXTRA_BIND", "203.0.113.9"}},
                        .wait_ready = false});
  EXPECT_EQ(server.wait_exit(10), 1);
  // The loopback address could have been bound by itself; the refused connection shows that the
  // program does not go on with half its addresses.
  EXPECT_EQ(connect_to("127.0.0.1", server.port()), -1);
}

}  // namespace
}  // namespace vt::test
