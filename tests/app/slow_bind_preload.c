/* Loaded into the program under test with LD_PRELOAD: every bind() to port 9720 waits
   VT_TEST_BIND_DELAY_MS milliseconds first. Two starts a moment apart then both find the port
   free before either has bound it, which is the race a double start must survive. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

int bind(int fd, const struct sockaddr* addr, socklen_t len) {
  static int (*real_bind)(int, const struct sockaddr*, socklen_t);
  if (!real_bind) real_bind = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
  const char* delay = getenv("VT_TEST_BIND_DELAY_MS");
  if (delay && addr && addr->sa_family == AF_INET && len >= sizeof(struct sockaddr_in) &&
      ntohs(((const struct sockaddr_in*)addr)->sin_port) == 9720) {
    long ms = atol(delay);
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
  }
  return real_bind(fd, addr, len);
}
