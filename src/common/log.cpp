/*
 * Writes tagged log lines to standard error: each is built whole before the lock is taken, which
 * then covers only write and flush.
 */
#include "common/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace vt::log {

void line(std::string_view tag, std::string_view message) {
  static std::mutex mutex;
  std::string text;
  text.reserve(tag.size() + message.size() + 4);
  text += '[';
  text += tag;
  text += "] ";
  text += message;
  text += '\n';
  std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vt::log
