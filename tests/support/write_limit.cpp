/*
 * Lowers this process's file size limit for the object's lifetime, then restores the limit and the
 * signal handler.
 */
#include "support/write_limit.hpp"

#include <csignal>
#include <stdexcept>

namespace vt::test {

WriteLimit::WriteLimit(off_t bytes) {
  if (::getrlimit(RLIMIT_FSIZE, &before_) != 0) throw std::runtime_error("getrlimit failed");
  signal_before_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = before_;
  // The hard limit stays, since an unprivileged process could not raise it again.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

WriteLimit::~WriteLimit() {
  ::setrlimit(RLIMIT_FSIZE, &before_);
  std::signal(SIGXFSZ, signal_before_);
}

}  // namespace vt::test
