#include "mcp/stdio_transport.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/json_io.hpp"
#include "common/text.hpp"
#include "mcp/message_handler.hpp"

namespace vt::mcp {
namespace {

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("standard output is closed");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void serve_lines(std::istream& in, const std::function<void(std::string_view)>& write_line) {
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = text::trim_view(line);
    if (text.empty()) continue;
    // The JSON reader refuses ill-formed UTF-8, so such a line is skipped like any non-JSON.
    const auto payload = json_io::parse(text);
    if (!payload) {
      // JSON nested too deeply is refused out loud, so that the client learns why it got no
      // answer; any other line that is no JSON is skipped.
      if (json_io::too_deep(text))
        write_line(json_io::encode_answer(error_reply(nullptr, kParseError, "Parse error")));
      continue;
    }
    if (const auto reply = answer(*payload)) write_line(json_io::encode_answer(*reply));
  }
}

int isolate_stdout() {
  std::fflush(stdout);
  std::cout.flush();
  const int replies = ::dup(STDOUT_FILENO);
  if (replies < 0) throw std::system_error(errno, std::generic_category(), "dup");
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int saved = errno;
    ::close(replies);
    throw std::system_error(saved, std::generic_category(), "dup2");
  }
  return replies;
}

void run_stdio() {
  const int replies = isolate_stdout();
  // A client that closes its end makes the next write fail instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string buffer;
  serve_lines(std::cin, [&](std::string_view reply) {
    buffer.assign(reply);
    buffer += '\n';
    write_all(replies, buffer);
  });
  ::close(replies);
}

}  // namespace vt::mcp
