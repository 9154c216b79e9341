/*
 * Checks the line loop that reads JSON-RPC messages from a stream and hands each reply to a
 * callback, and the redirection that keeps stray output away from the replies. The loop is driven
 * with string streams in the test process. The redirection changes process-wide descriptors, so it
 * runs in a forked child whose output comes back through pipes.
 */
#include "mcp/stdio_transport.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace vt::mcp {
namespace {

// Runs the loop over the whole input and returns the replies in the order written. Each line is
// copied, as the view is only relied on during the callback.
std::vector<std::string> serve(const std::string& input) {
  std::istringstream in(input);
  std::vector<std::string> lines;
  serve_lines(in, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(StdioTransport, AnswersLineByLineAndSkipsWhatIsNoMessage) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> output;
  };
  const std::string ping1 = R"({"jsonrpc": "2.0", "id": 1, "result": {}})";
  const std::string ping2 = R"({"jsonrpc": "2.0", "id": 2, "result": {}})";
  const std::string parse_error =
      R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32700, "message": "Parse error"}})";
  // In the batch row the number and the message without an id add nothing, so two replies share
  // one array. In the nesting row 257 brackets are one level over the limit, and the 100000 open
  // braces check that far deeper input gets the same answer; the ping behind them shows the loop
  // still runs.
  const Case cases[] = {
      {"nothing", "", {}},
      {"one request", "{\"id\": 1, \"method\": \"ping\"}\n", {ping1}},
      {"the last line needs no line break", "{\"id\": 1, \"method\": \"ping\"}", {ping1}},
      {"not JSON, then a request", "hello\n{\"id\": 1, \"method\": \"ping\"}\n", {ping1}},
      {"empty and blank lines", "\n   \n\t\n{\"id\": 1, \"method\": \"ping\"}\n", {ping1}},
      {"surrounding white space and CR LF", "  {\"id\": 1, \"method\": \"ping\"}  \r\n", {ping1}},
      {"ill-formed UTF-8 is skipped",
       "{\"id\": 9, \"method\": \"ping\", \"x\": \"\xc3\x28\"}\n{\"id\": 2, \"method\": \"ping\"}\n",
       {ping2}},
      {"well-formed UTF-8 is read", "{\"id\": 1, \"method\": \"ping\", \"x\": \"caf\xc3\xa9\"}\n",
       {ping1}},
      {"a lone surrogate escape is read as U+FFFD, never left unanswered",
       "{\"id\": 1, \"method\": \"ping\", \"params\": {\"x\": \"a\\ud800b\\udfff\"}}\n", {ping1}},
      {"a number and a notification answer nothing",
       "5\n{\"method\": \"notifications/initialized\"}\n{\"id\": 2, \"method\": \"ping\"}\n",
       {ping2}},
      {"a batch answers one line",
       "[5, {\"id\": 1, \"method\": \"ping\"}, {\"method\": \"x\"}, {\"id\": 2, \"method\": \"ping\"}]\n",
       {"[" + ping1 + ", " + ping2 + "]"}},
      {"a batch of notifications answers nothing", "[{\"method\": \"a\"}, 5]\n[]\n", {}},
      {"nesting deeper than 256 levels answers the parse error and the loop goes on",
       std::string(257, '[') + std::string(257, ']') + "\n" + std::string(100000, '{') +
           "\n{\"id\": 1, \"method\": \"ping\"}\n",
       {parse_error, parse_error, ping1}},
      {"requests are answered in input order",
       "{\"id\": 2, \"method\": \"ping\"}\n{\"id\": 1, \"method\": \"ping\"}\n", {ping2, ping1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serve(c.input), c.output);
  }
}

TEST(StdioTransport, EachReplyIsWrittenBeforeTheNextLineIsRead) {
  const std::string first = R"({"id": 1, "method": "ping"})";
  std::stringstream in;
  in << first << "\n" << R"({"id": 2, "method": "ping"})" << "\n";
  // Holds how far the input had been read at the moment of each reply.
  std::vector<std::streampos> read_at_write;
  serve_lines(in, [&](std::string_view) { read_at_write.push_back(in.tellg()); });
  ASSERT_EQ(read_at_write.size(), 2u);
  // The first request has 27 characters, so the position must be 28, just behind its line break. A
  // loop that read ahead would stand further on.
  EXPECT_EQ(read_at_write[0], std::streampos(first.size() + 1));
}

// Runs `body` in a child whose standard output and error are pipes; answers what each got.
std::pair<std::string, std::string> in_child(void (*body)()) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]), ::close(err[0]), ::close(out[1]), ::close(err[1]);
    // The child leaves through _exit, which skips the test framework's exit work and flushes no
    // buffers, so the body must flush what it prints.
    body();
    ::_exit(0);
  }
  ::close(out[1]), ::close(err[1]);
  // read returns 0 only when every write end is closed, which is why the parent closes its own
  // copies before draining.
  auto drain = [](int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  // Standard output is read to its end first, so a body must keep its standard error within what a
  // pipe can hold, or both processes would wait for each other.
  std::string stdout_text = drain(out[0]);
  std::string stderr_text = drain(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return {stdout_text, stderr_text};
}

TEST(StdioTransport, OnlyRepliesReachStandardOutputOnceIsolated) {
  const auto [out, err] = in_child([] {
    // The returned descriptor still leads to the original standard output, while descriptor 1
    // leads to standard error from here on.
    const int replies = isolate_stdout();
    std::printf("printf noise\n");
    // Into a pipe stdout is fully buffered: without the flush this text would miss its place
    // before the cout line and be lost at _exit.
    std::fflush(stdout);
    std::cout << "cout noise" << std::endl;
    // Bypasses both stdio and iostream, which shows that the descriptor itself was redirected and
    // not just the library streams.
    [[maybe_unused]] auto n = ::write(STDOUT_FILENO, "raw noise\n", 10);
    n = ::write(replies, "reply\n", 6);
  });
  EXPECT_EQ(out, "reply\n");
  EXPECT_EQ(err, "printf noise\ncout noise\nraw noise\n");
}

}  // namespace
}  // namespace vt::mcp
