/*
 * Moves the process into a network namespace of its own, directly when it runs as root and
 * otherwise through a user namespace that maps a single user. It then raises the loopback
 * interface there and keeps the outcome in one flag for later queries.
 */
#include "app/private_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vt::test {
namespace {

bool entered = false;

bool write_text(const char* file, const std::string& text) {
  int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

bool loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  // IFF_UP joins the flags just read, because SIOCSIFFLAGS replaces the whole set.
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool enter_private_network() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return false;
  } else {
    // Without privileges: a user namespace that maps only ourselves grants the right to make a
    // network namespace inside it.
    const uid_t uid = ::getuid();
    // Both ids are read before unshare: inside a user namespace without maps they would read as
    // the overflow id.
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    // An unprivileged process may write gid_map only once setgroups is denied.
    write_text("/proc/self/setgroups", "deny");
    if (!write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return false;
  }
  entered = loopback_up();
  return entered;
}

bool in_private_network() { return entered; }

}  // namespace vt::test
