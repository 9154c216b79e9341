/*
 * Tests running() against fake HTTP servers and port_taken() against real loopback sockets. The
 * first test gives every reply its own server and checks both the verdict and that one request was
 * made. The second takes a single port from free to listening and back to free, with a finished
 * connection left behind.
 */
#include "app/probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_http_server.hpp"
#include "support/server_process.hpp"

namespace vt::app {
namespace {

TEST(Probe, AServerCountsOnlyWhenItAnswersAJsonObjectHoldingPlan) {
  struct Case {
    const char* name;
    test::FakeReply reply;
    bool running;
  };
  test::FakeReply slow = test::FakeReply::json(R"({"plan": null})");
  // The body is a valid answer and 3000 ms is past the 2 second limit, so only the delay can make
  // this case fail.
  slow.delay = std::chrono::milliseconds(3000);
  // The text contains the word plan, so a plain search of the body would wrongly accept it.
  test::FakeReply html = test::FakeReply::json("<html>plan</html>");
  html.content_type = "text/html";
  const Case cases[] = {
      {"the workspace server", test::FakeReply::json(R"({"plan": null})"), true},
      {"plan with a value", test::FakeReply::json(R"({"plan": {"name": "free"}, "x": 1})"), true},
      {"any 2xx status", test::FakeReply::json(R"({"plan": null})", 203), true},
      {"an object without plan", test::FakeReply::json("{}"), false},
      {"plan nested deeper", test::FakeReply::json(R"({"data": {"plan": null}})"), false},
      {"a list", test::FakeReply::json(R"(["plan"])"), false},
      {"not JSON", html, false},
      {"an error status", test::FakeReply::json(R"({"plan": null})", 404), false},
      {"a server error", test::FakeReply::json(R"({"plan": null})", 500), false},
      {"slower than 2 seconds", slow, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeHttpServer server;
    server.on("GET", "/qvl/warehouse/plan", c.reply);
    EXPECT_EQ(running(server.port()), c.running);
    EXPECT_EQ(server.count("/qvl/warehouse/plan"), 1u);
  }
  EXPECT_FALSE(running(test::free_port())) << "nothing listens";
}

int listen_on(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

TEST(Probe, APortIsTakenWhileSomethingListensButNotAfterItsConnectionsClose) {
  const int port = test::free_port();
  EXPECT_FALSE(port_taken(port));
  int listener = listen_on(port);
  EXPECT_TRUE(port_taken(port));

  // A served connection closed by the server side lingers (TIME_WAIT) after the listener goes.
  int client = test::connect_to("127.0.0.1", port);
  // The kernel completes the handshake from the listen backlog, so connecting before accept() in
  // the same thread does not block.
  ASSERT_GE(client, 0);
  int served = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  ::close(served);
  char byte;
  // A result of 0 means the server's close has arrived. Closing the served end first puts
  // TIME_WAIT on the tested port; the other order would leave it on the client's own port.
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
  ::close(client);
  ::close(listener);
  EXPECT_FALSE(port_taken(port));
  EXPECT_FALSE(port_taken(port)) << "the test bind is released at once";
}

}  // namespace
}  // namespace vt::app
