#pragma once
// The standard-stream transport: one MCP message per line on standard input, one reply line
// per answered message on standard output.
#include <functional>
#include <istream>
#include <string_view>

namespace vt::mcp {

// Reads `in` line by line until it ends, one message (or batch) per line, in order: a line that
// is empty, not valid UTF-8 or not JSON is skipped; each answer is passed to `write_line`
// (without its line break) before the next line is read. Exceptions of `write_line` end it.
void serve_lines(std::istream& in, const std::function<void(std::string_view)>& write_line);

// Keeps standard output for replies alone: returns a private copy of descriptor 1 and points
// descriptor 1 at standard error, so that whatever else the process prints (C or C++ streams,
// libraries) lands in the log. Throws std::system_error.
int isolate_stdout();

// The transport on the process's own streams: isolate_stdout(), then serve_lines() on
// standard input, each reply written and flushed as one line. Returns when standard input
// ends; throws std::runtime_error when the replies can no longer be written.
void run_stdio();

}  // namespace vt::mcp
